#include "engine/script/OracleScriptText.h"

#include "platform/TextLines.h"

#include <algorithm>

namespace {

bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Characters above the ASCII range stand for the upper half of the 8-bit code page, which the
// server accepts in names.
bool isHighChar(QChar c) { return c.unicode() > 0x7F; }

bool isStatementWordChar(QChar c) {
  if (isAsciiLetter(c) || isAsciiDigit(c) || isHighChar(c))
    return true;
  switch (c.unicode()) {
  case u'_':
  case u'$':
  case u'#':
  case u'@':
  case u'.':
  case u'"':
    return true;
  default:
    return false;
  }
}

bool isVariableNameChar(QChar c) {
  if (isAsciiLetter(c) || isAsciiDigit(c) || isHighChar(c))
    return true;
  switch (c.unicode()) {
  case u'_':
  case u'$':
  case u'#':
  case u'&':
    return true;
  default:
    return false;
  }
}

bool isCommandSeparator(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

template <typename Pred>
QStringList splitAt(const QString &Text, Pred isSeparator, qsizetype MaxWords = 0) {
  QStringList words;
  words.reserve(MaxWords > 0 ? MaxWords : 8);
  qsizetype start = 0;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (!isSeparator(Text.at(i)))
      continue;
    words.append(Text.mid(start, i - start));
    start = i + 1;
    if (words.size() == MaxWords)
      return words;
  }
  words.append(Text.mid(start));
  return words;
}

} // namespace

QStringView ScriptTrimmedRight(QStringView S) {
  qsizetype e = S.size();
  while (e > 0 && isBlankOrControl(S[e - 1]))
    --e;
  return S.first(e);
}

QStringView ScriptTrimmed(QStringView S) {
  const QStringView right = ScriptTrimmedRight(S);
  qsizetype b = 0;
  while (b < right.size() && isBlankOrControl(right[b]))
    ++b;
  return right.sliced(b);
}

QByteArrayView ScriptTrimmed(QByteArrayView Utf8) {
  qsizetype e = Utf8.size();
  while (e > 0 && uchar(Utf8[e - 1]) <= 0x20)
    --e;
  qsizetype b = 0;
  while (b < e && uchar(Utf8[b]) <= 0x20)
    ++b;
  return Utf8.sliced(b, e - b);
}

QString ScriptTrim(const QString &S) {
  const QStringView trimmed = ScriptTrimmed(S);
  // Untouched text stays shared rather than copied.
  return trimmed.size() == S.size() ? S : trimmed.toString();
}

QString ScriptTrimRight(const QString &S) {
  const QStringView trimmed = ScriptTrimmedRight(S);
  return trimmed.size() == S.size() ? S : trimmed.toString();
}

QString ScriptUpperCase(const QString &S) {
  QString r = S;
  for (QChar &c : r)
    if (c.unicode() >= u'a' && c.unicode() <= u'z')
      c = QChar(c.unicode() - (u'a' - u'A'));
  return r;
}

void TScriptCommentFilter::Keep(QStringView Run, bool CountQuotes) {
  const qsizetype n = Run.size();
  qsizetype first = 0;
  while (first < n && isBlankOrControl(Run[first]))
    ++first;
  if (first < n) {
    qsizetype last = n - 1;
    while (isBlankOrControl(Run[last]))
      --last;
    if (FFirst < 0)
      FFirst = FSize + first;
    FLast = FSize + last;
    if (CountQuotes)
      FQuotes += Run.count(u'\'');
  } else if (FFirst < 0) {
    // Blanks before the first kept character are never part of Text(): not kept, so that a
    // long run of blank and comment lines before a command does not pile up here.
    FSize += n;
    FDropped += n;
    return;
  }
  FSize += n;
  if (FKeepText)
    FKept.append(Run);
}

void TScriptCommentFilter::Append(QStringView Piece) {
  const qsizetype n = Piece.size();
  // Runs of characters that change nothing are kept whole rather than one by one: the filter
  // sees every character of a script.
  qsizetype i = 0;
  while (i < n) {
    if (FSpan.Kind == TSqlSpanKind::None) {
      qsizetype to = i;
      while (to < n && !SqlMayOpenSpan(Piece[to].unicode()))
        ++to;
      Keep(Piece.sliced(i, to - i));
      i = to;
      if (i >= n)
        break;
      const TSqlSpanOpening open = SqlSpanOpening(Piece, i);
      const bool comment = open.IsComment();
      if (open.Kind == TSqlSpanKind::None ||
          (comment && FKeepHints && i + 2 < n && Piece[i + 2] == u'+')) {
        // A hint is handed to the server as written, opener and all.
        Keep(Piece.sliced(i, 1));
        ++i;
        continue;
      }
      FSpan = open;
      ++FOpenings;
      if (!comment)
        Keep(Piece.sliced(i, open.Length));
      i += open.Length;
      continue;
    }
    qsizetype end = SqlSpanEnd(Piece, i, FSpan);
    // A line comment ending at CR LF takes the CR with it: the line break left is one
    // character, as a break after a comment always was.
    if (FSpan.Kind == TSqlSpanKind::LineComment && end >= 0 && end + 1 < n && Piece[end] == u'\r' &&
        Piece[end + 1] == u'\n')
      ++end;
    const qsizetype to = end < 0 ? n : end;
    // Only the quotes that open and close an escaped literal or a q-quote count: the ones
    // inside are text (the count tells whether a line is inside quoted text).
    if (FSpan.Kind != TSqlSpanKind::LineComment && FSpan.Kind != TSqlSpanKind::BlockComment)
      Keep(Piece.sliced(i, to - i),
           FSpan.Kind == TSqlSpanKind::Literal || FSpan.Kind == TSqlSpanKind::QuotedName);
    if (end >= 0) {
      if (FSpan.Kind == TSqlSpanKind::EscapedLiteral || FSpan.Kind == TSqlSpanKind::QQuote)
        ++FQuotes;
      FSpan = TSqlSpanOpening();
    }
    i = to;
  }
}

void TScriptCommentFilter::Clear() {
  FSpan = TSqlSpanOpening();
  FKeepText = true;
  // The buffer stays for the next command.
  FKept.resize(0);
  FSize = 0;
  FDropped = 0;
  FFirst = -1;
  FLast = -1;
  FQuotes = 0;
  FOpenings = 0;
}

TScriptCommentFilter::TOpen TScriptCommentFilter::Open() const {
  switch (FSpan.Kind) {
  case TSqlSpanKind::Literal:
  case TSqlSpanKind::EscapedLiteral:
  case TSqlSpanKind::QQuote:
    return TOpen::SingleQuote;
  case TSqlSpanKind::QuotedName:
    return TOpen::DoubleQuote;
  case TSqlSpanKind::BlockComment:
    return TOpen::Comment;
  default:
    // A line comment ends with its line, and so with the text.
    return TOpen::None;
  }
}

QString TScriptCommentFilter::Text() const { return TextView().toString(); }

QStringView TScriptCommentFilter::TextView() const {
  return FFirst < 0 || !FKeepText
             ? QStringView()
             : QStringView(FKept).sliced(FFirst - FDropped, FLast - FFirst + 1);
}

void TScriptCommentFilter::DropText() {
  FKeepText = false;
  FKept.clear();
}

QString RemoveComments(const QString &Text, bool KeepHints) {
  TScriptCommentFilter filter(KeepHints);
  filter.Append(Text);
  return filter.Text();
}

namespace {

// The script's blanks: every character at or below the blank (ASCII, so that the same test reads
// a QString and UTF-8 bytes).
bool isScriptBlank(char16_t Unit) { return Unit <= 0x20; }

} // namespace

qsizetype LeadingCommentsEnd(QStringView Text) { return SqlCommentsEnd(Text, 0, isScriptBlank); }
qsizetype LeadingCommentsEnd(QByteArrayView Utf8) { return SqlCommentsEnd(Utf8, 0, isScriptBlank); }

namespace {

char16_t unitAt(QStringView Text, qsizetype I) { return Text[I].unicode(); }
char16_t unitAt(QByteArrayView Text, qsizetype I) { return uchar(Text[I]); }

template <typename TView> bool loneBlockEnd(TView Text) {
  qsizetype i = SqlCommentsEnd(Text, 0, isScriptBlank);
  for (const char16_t letter : {u'E', u'N', u'D'}) {
    if (i == Text.size() || (unitAt(Text, i) & ~0x20) != letter)
      return false;
    ++i;
  }
  for (;;) {
    i = SqlCommentsEnd(Text, i, isScriptBlank);
    if (i == Text.size())
      return true;
    if (unitAt(Text, i) != u';')
      return false;
    ++i;
  }
}

} // namespace

bool IsLoneBlockEnd(QStringView Text) { return loneBlockEnd(Text); }
bool IsLoneBlockEnd(QByteArrayView Utf8) { return loneBlockEnd(Utf8); }

TScriptCommandText TScriptCommandText::FromUtf8(QByteArray Utf8) {
  TScriptCommandText text;
  text.FUtf8 = std::move(Utf8);
  text.FIsUtf8 = true;
  return text;
}

QStringList StatementWords(QStringView Text, qsizetype MaxWords) {
  QStringList words;
  words.reserve(MaxWords > 0 ? MaxWords : 8);
  // Each word is copied once and upper-cased in its copy.
  const auto add = [&words](QStringView Word) {
    QString &word = words.emplace_back(Word.toString());
    for (QChar &c : word)
      if (c.unicode() >= u'a' && c.unicode() <= u'z')
        c = QChar(c.unicode() - (u'a' - u'A'));
  };
  qsizetype start = 0;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (isStatementWordChar(Text[i]))
      continue;
    add(Text.sliced(start, i - start));
    start = i + 1;
    if (words.size() == MaxWords)
      return words;
  }
  add(Text.sliced(start));
  return words;
}

QStringList CommandWords(const QString &Text) { return splitAt(Text, isCommandSeparator); }

void TStatementHead::add(QStringView Word, bool Upper) {
  const int at = FCount++;
  FLength[at] = 0;
  if (Word.size() > MaxLength)
    return;
  for (qsizetype i = 0; i < Word.size(); ++i) {
    char16_t c = Word[i].unicode();
    if (c >= 0x80)
      return;
    if (Upper && c >= u'a' && c <= u'z')
      c -= u'a' - u'A';
    FWords[at][i] = char(c);
  }
  FLength[at] = uint8_t(Word.size());
}

TStatementHead::TStatementHead(QStringView Text) {
  // The cut of StatementWords, each word upper-cased as it does (ASCII letters only).
  qsizetype start = 0;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (isStatementWordChar(Text[i]))
      continue;
    add(Text.sliced(start, i - start), true);
    start = i + 1;
    if (FCount == MaxWords)
      return;
  }
  add(Text.sliced(start), true);
}

qsizetype TStatementHead::End(QStringView Text) {
  int separators = 0;
  for (qsizetype i = 0; i < Text.size(); ++i)
    if (!isStatementWordChar(Text[i]) && ++separators == MaxWords)
      return i + 1;
  return -1;
}

TStatementHead::TStatementHead(const QStringList &Words) {
  for (qsizetype i = 0; i < Words.size() && FCount < MaxWords; ++i)
    add(Words[i], false);
}

namespace {

bool oneOf(std::string_view Word, std::initializer_list<std::string_view> Keywords) {
  return std::find(Keywords.begin(), Keywords.end(), Word) != Keywords.end();
}

} // namespace

bool IsSQLStatement(const QStringList &Words) { return IsSQLStatement(TStatementHead(Words)); }

bool IsSQLStatement(const TStatementHead &Words) {
  const std::string_view first = Words[0];
  if (oneOf(first,
            {"ALTER", "ANALYZE", "AUDIT", "COMMIT", "COMMENT", "CREATE", "DELETE", "DROP", "GRANT",
             "INSERT", "LOCK", "RENAME", "SAVEPOINT", "SELECT", "ROLLBACK", "TRUNCATE", "NOAUDIT",
             "REVOKE", "UPDATE", "BEGIN", "DECLARE", "EXPLAIN", "ASSOCIATE", "DISASSOCIATE", "CALL",
             // A query or merge written with these runs on the server; taking them for
             // script commands would skip their work while reporting success.
             "WITH", "MERGE",
             // The server's own statements that no script command shares a word with.
             "REFRESH", "REINDEX", "CLUSTER", "VACUUM", "VALUES", "TABLE", "ANALYSE", "CHECKPOINT",
             "DISCARD", "DEALLOCATE", "NOTIFY", "LISTEN", "UNLISTEN", "REASSIGN", "SECURITY",
             "IMPORT", "RESET", "LOAD", "FETCH", "MOVE", "CLOSE", "PREPARE", "END", "ABORT",
             // The server's anonymous block.
             "DO"}))
    return true;
  return first == "SET" && oneOf(Words[1], {"ROLE", "TRANSACTION", "CONSTRAINT", "CONSTRAINTS"});
}

bool IsPLSQLBlock(const QStringList &Words) { return IsPLSQLBlock(TStatementHead(Words)); }

bool IsPLSQLBlock(const TStatementHead &Words) {
  const std::string_view first = Words[0];
  if (first == "BEGIN" || first == "DECLARE" || first == "DO")
    return true;
  if (first != "CREATE")
    return false;
  int i = 1;
  if (Words[1] == "OR" && Words[2] == "REPLACE")
    i = 3;
  const std::string_view kind = Words[i];
  if (kind == "FUNCTION" || kind == "PROCEDURE" || kind == "PACKAGE" || kind == "TRIGGER")
    return true;
  return kind == "TYPE" && Words[i + 1] == "BODY";
}

QString ScriptVariableValue(const QStringList &Variables, const QString &Name) {
  const QString wanted = ScriptTrim(Name);
  for (const QString &line : Variables) {
    const qsizetype eq = line.indexOf(u'=');
    const QString name = eq < 0 ? line : line.left(eq);
    if (ScriptTrim(name).compare(wanted, Qt::CaseInsensitive) == 0)
      return eq < 0 ? QString() : line.mid(eq + 1);
  }
  return QString();
}

void SetScriptVariable(QStringList &Variables, const QString &Name, const QString &Value) {
  const QString name = ScriptUpperCase(ScriptTrim(Name));
  const QString line = name + u'=' + Value;
  for (QString &existing : Variables) {
    const qsizetype eq = existing.indexOf(u'=');
    const QString existingName = eq < 0 ? existing : existing.left(eq);
    if (ScriptTrim(existingName).compare(name, Qt::CaseInsensitive) == 0) {
      existing = line;
      return;
    }
  }
  Variables.append(line);
}

namespace {

// Where a comment opened at I ends for substitution, which reads a command as the lines a user
// typed and quotes aside (a variable inside a literal is replaced): just past the first "*/" or
// line break after its mark, whichever comes first, for either kind of comment; the text's end
// when there is neither. None opens at I: I itself.
qsizetype substitutionCommentEnd(QStringView Text, qsizetype I) {
  const TSqlSpanOpening open = SqlSpanOpening(Text, I);
  if (!open.IsComment())
    return I;
  const qsizetype from = I + open.Length;
  const qsizetype lineEnd = SqlSpanEnd(Text, from, TSqlSpanOpening{TSqlSpanKind::LineComment});
  // A "*/" before the line break lies whole within the line: it is looked for there alone.
  const QStringView line = lineEnd < 0 ? Text : Text.first(lineEnd);
  const qsizetype close = SqlSpanEnd(line, from, TSqlSpanOpening{TSqlSpanKind::BlockComment});
  if (close >= 0)
    return close;
  return lineEnd < 0 ? Text.size() : lineEnd + 1;
}

} // namespace

QString ReplaceSubstitutionVariables(const QString &Text, const QStringList &Variables,
                                     QChar Prefix) {
  // Without the prefix there is nothing to replace: the text is handed back unscanned.
  if (!Text.contains(Prefix))
    return Text;
  // The end of the text closes a name as a line break would.
  const QString &s = Text;
  const qsizetype n = s.size();
  QString r;
  r.reserve(n);
  qsizetype i = 0;
  while (i < n) {
    const QChar c = s.at(i);
    if (c == u'/' || c == u'-') {
      // A comment is written as it stands.
      const qsizetype end = substitutionCommentEnd(s, i);
      if (end > i) {
        r.append(QStringView(s).sliced(i, end - i));
        i = end;
        continue;
      }
    }
    if (c != Prefix) {
      r.append(c);
      ++i;
      continue;
    }
    if (i > 0 && s.at(i - 1) == u'\\') {
      // An escaped prefix is written as it stands, without its backslash.
      r.chop(1);
      r.append(c);
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    while (j < n && isVariableNameChar(s.at(j)))
      ++j;
    if (j == i + 1) {
      r.append(c);
      ++i;
      continue;
    }
    r.append(ScriptVariableValue(Variables, s.mid(i + 1, j - i - 1)));
    i = j;
    if (i < n && s.at(i) == u'.')
      ++i;
  }
  return r;
}

QString Dequote(const QString &S) {
  QString r = ScriptTrim(S);
  if (S.size() > 2 && !r.isEmpty() && (r.front() == u'\'' || r.front() == u'"') &&
      r.back() == r.front())
    r = r.mid(1, qMax<qsizetype>(0, r.size() - 2));
  return r;
}

bool MatchesCommandName(const QString &Word, const QString &Name) {
  const qsizetype star = Name.indexOf(u'*');
  if (star < 0)
    return Word == Name;
  const QString full = QString(Name).remove(star, 1);
  return Word.size() >= star && full.startsWith(Word);
}

QString CommandParameter(const QString &Text) {
  QString text = RemoveComments(Text);
  if (text.endsWith(u';'))
    text.chop(1);
  // A tab separates the command from its parameter as a blank does: the words of the command
  // are cut at both.
  qsizetype blank = 0;
  while (blank < text.size() && text.at(blank) != u' ' && text.at(blank) != u'\t')
    ++blank;
  return blank >= text.size() ? QString() : ScriptTrim(text.mid(blank + 1));
}

QString TScriptConnectString::Display() const {
  return Database.isEmpty() ? Username : Username + u'@' + Database;
}

namespace {

// Where " AS " (blanks or tabs around it, any case) starts outside double quotes; -1 without.
qsizetype connectModeAt(const QString &Parameter) {
  bool quoted = false;
  for (qsizetype i = 0; i < Parameter.size(); ++i) {
    const QChar c = Parameter.at(i);
    if (c == u'"') {
      quoted = !quoted;
      continue;
    }
    if (quoted || (c != u' ' && c != u'\t'))
      continue;
    qsizetype j = i;
    while (j < Parameter.size() && (Parameter.at(j) == u' ' || Parameter.at(j) == u'\t'))
      ++j;
    if (j + 2 <= Parameter.size() && Parameter.mid(j, 2).compare(u"AS", Qt::CaseInsensitive) == 0 &&
        (j + 2 == Parameter.size() || Parameter.at(j + 2) == u' ' || Parameter.at(j + 2) == u'\t'))
      return i;
  }
  return -1;
}

} // namespace

TScriptConnectString ParseConnectString(const QString &Parameter) {
  TScriptConnectString r;
  QString connect = Parameter;
  const qsizetype as = connectModeAt(Parameter);
  if (as >= 0) {
    connect = Parameter.left(as);
    const QString rest = ScriptTrim(Parameter.mid(as));
    r.Mode = ScriptUpperCase(ScriptTrim(rest.mid(2)));
    r.ModeGiven = true;
  }
  r.IsEmpty = connect.isEmpty();
  const qsizetype slash = connect.indexOf(u'/');
  const qsizetype firstAt = connect.indexOf(u'@');
  if (slash < 0 || (firstAt >= 0 && firstAt < slash)) {
    // No password: the database may hold a slash of its own (host/name).
    r.Username = firstAt < 0 ? connect : connect.left(firstAt);
    if (firstAt >= 0)
      r.Database = connect.mid(firstAt + 1);
    return r;
  }
  r.Username = connect.left(slash);
  const QString rest = connect.mid(slash + 1);
  const qsizetype close = rest.startsWith(u'"') ? rest.indexOf(u'"', 1) : -1;
  if (close > 0 && (close + 1 == rest.size() || rest.at(close + 1) == u'@')) {
    r.WrittenPassword = rest.left(close + 1);
    r.Password = rest.mid(1, close - 1);
    if (close + 1 < rest.size())
      r.Database = rest.mid(close + 2);
    return r;
  }
  // Unquoted, the password may hold an at sign: the last "@" ends it.
  const qsizetype at = rest.lastIndexOf(u'@');
  r.WrittenPassword = at < 0 ? rest : rest.left(at);
  r.Password = r.WrittenPassword;
  if (at >= 0)
    r.Database = rest.mid(at + 1);
  return r;
}

bool IsConnectCommand(const QString &Text, QString *Parameter) {
  QString text = RemoveComments(Text);
  qsizetype end = 0;
  while (end < text.size() && isAsciiLetter(text.at(end)))
    ++end;
  if (end < text.size() && text.at(end) != u' ' && text.at(end) != u'\t' && text.at(end) != u'/' &&
      text.at(end) != u'@' && text.at(end) != u';')
    return false;
  if (!MatchesCommandName(ScriptUpperCase(text.left(end)), QStringLiteral("CON*NECT")))
    return false;
  if (Parameter) {
    if (text.endsWith(u';'))
      text.chop(1);
    *Parameter = ScriptTrim(text.mid(end));
  }
  return true;
}

QString HideConnectPassword(const QString &Text, const TScriptConnectString &Connect) {
  if (Connect.WrittenPassword.isEmpty())
    return Text;
  QString text = Text;
  text.replace(Connect.Username + u'/' + Connect.WrittenPassword, Connect.Username);
  for (const QString &password : {Connect.WrittenPassword, Connect.Password})
    if (!password.isEmpty())
      text.replace(password, QStringLiteral("********"));
  return text;
}

namespace {

// The value of a "--NAME=value" line, if Line is one.
std::optional<QString> nameOfLine(QStringView Line) {
  if (!Line.startsWith(u"--"))
    return std::nullopt;
  const qsizetype eq = Line.indexOf(u'=');
  if (eq < 0 || ScriptUpperCase(ScriptTrim(Line.mid(2, eq - 2).toString())) != u"NAME")
    return std::nullopt;
  return Dequote(Line.mid(eq + 1).toString());
}

} // namespace

std::optional<QString> CommandName(QByteArrayView Utf8) {
  std::optional<QString> name;
  // Only a line that is one is converted: a long text is not read as a QString. A line is one
  // when the key before its first "=" is NAME between blanks: told from its first bytes, so
  // that a long run of comment lines is not read through once more for an "=" each.
  ForEachLine(Utf8, [&name](QByteArrayView Line) {
    const auto blanksFrom = [&Line](qsizetype I) {
      while (I < Line.size() && uchar(Line[I]) <= ' ')
        ++I;
      return I;
    };
    if (!Line.startsWith("--"))
      return true;
    const qsizetype key = blanksFrom(2);
    if (Line.size() - key < 5 ||
        QByteArrayView(Line.data() + key, 4).compare("NAME", Qt::CaseInsensitive) != 0)
      return true;
    const qsizetype eq = blanksFrom(key + 4);
    if (eq < Line.size() && Line[eq] == '=')
      name = nameOfLine(QString::fromUtf8(Line));
    return !name;
  });
  return name;
}

std::optional<QString> CommandName(QStringView Text) {
  std::optional<QString> name;
  ForEachLine(Text, [&name](QStringView Line) {
    name = nameOfLine(Line);
    return !name;
  });
  return name;
}
