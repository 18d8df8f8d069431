// Text rules of the script language shared by the splitter and the command runner: line
// breaks, trimming, comments, words, statement kinds, substitution variables and quotes.
#pragma once

#include "doa/SqlText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The line break the splitter puts between the lines of a command.
inline const QString ScriptLineBreak = QStringLiteral("\r\n");

// Drop every character at or below the blank at both ends, or at the right end only.
QString ScriptTrim(const QString &S);
QString ScriptTrimRight(const QString &S);
// The same, as views of S.
QStringView ScriptTrimmed(QStringView S);
QStringView ScriptTrimmedRight(QStringView S);
// The same for UTF-8 text: every byte at or below the blank is such a character.
QByteArrayView ScriptTrimmed(QByteArrayView Utf8);
// Upper-cases ASCII letters only; every other character stays as written.
QString ScriptUpperCase(const QString &S);

// The text without its block and line comments (quoted text, q-quotes included, is kept whole),
// trimmed. With KeepHints a comment opened by "/*+" or "--+" stays, as an optimizer hint. Spans
// are the SQL lexer's, Oracle's marks only (a dollar quote is no quoted text to the script
// language); a line comment ending at CR LF takes the CR with it.
QString RemoveComments(const QString &Text, bool KeepHints = false);

// RemoveComments fed piece by piece, so that a command growing line by line is scanned once
// instead of once per line. A piece must not end inside a mark ("/*", "*/", "--", a q-quote's
// opening or closing) nor right before a "+" that makes a hint: the splitter's pieces are whole
// lines and the line break that precedes each.
class TScriptCommentFilter {
public:
  explicit TScriptCommentFilter(bool KeepHints = false) : FKeepHints(KeepHints) {}
  void Append(QStringView Piece);
  void Clear();
  // What RemoveComments gives for every piece so far joined; empty after DropText.
  QString Text() const;
  // The same, as a view valid until the next change of the filter.
  QStringView TextView() const;
  // Stops keeping the text for a caller that needs no more than the emptiness and the quotes.
  void DropText();
  bool IsEmpty() const { return FFirst < 0; }
  // Quotes (') outside comments so far; of an escaped literal or a q-quote, only the opening
  // and the closing one.
  qsizetype QuoteCount() const { return FQuotes; }
  // What the text so far ends inside of: nothing, a quoted text or a block comment.
  enum class TOpen : uint8_t { None, SingleQuote, DoubleQuote, Comment };
  TOpen Open() const;
  // How many quotes and comments were opened so far: a caller that notes it after each piece
  // knows in which piece the one still open began.
  qsizetype Openings() const { return FOpenings; }

private:
  // Keeps characters outside comments; CountQuotes: counts the quotes among them.
  void Keep(QStringView Run, bool CountQuotes = true);
  bool FKeepHints;
  // The comment or quoted text open at the end of the pieces so far (where each ends is the
  // SQL lexer's rule, SqlSpanEnd).
  TSqlSpanOpening FSpan;
  bool FKeepText = true;
  QString FKept;
  qsizetype FSize = 0;
  // Blanks before the first kept character, counted in FSize but not in FKept.
  qsizetype FDropped = 0;
  // The first and last kept character above the blank: Text() is the span between them.
  qsizetype FFirst = -1;
  qsizetype FLast = -1;
  qsizetype FQuotes = 0;
  qsizetype FOpenings = 0;
};

// Where a text's first character outside comments (the SQL lexer's) and blanks (any character at
// or below the blank) is; its size when there is none.
qsizetype LeadingCommentsEnd(QStringView Text);
// The same in UTF-8 text, in bytes.
qsizetype LeadingCommentsEnd(QByteArrayView Utf8);
// Whether a statement's text is the word END alone (any case, with comments, blanks and ";"
// around it): the end of a block that was cut short before it, which the server would run as a
// COMMIT.
bool IsLoneBlockEnd(QStringView Text);
bool IsLoneBlockEnd(QByteArrayView Utf8);

// A command's text: a QString, or for a long command its UTF-8 bytes, which take one byte for
// most characters of a script where a QString takes two, and go to the server as they are.
// Read as a QString wherever a caller wants one (a long text is then converted, at twice its
// size: the runner reads a long text in its own form).
class TScriptCommandText {
public:
  TScriptCommandText() = default;
  TScriptCommandText(QString Text) : FText(std::move(Text)) {}
  static TScriptCommandText FromUtf8(QByteArray Utf8);
  bool IsUtf8() const { return FIsUtf8; }
  // The UTF-8 bytes of a text that IsUtf8, empty otherwise.
  const QByteArray &Utf8() const { return FUtf8; }
  QString ToString() const { return FIsUtf8 ? QString::fromUtf8(FUtf8) : FText; }
  operator QString() const { return ToString(); }
  friend bool operator==(const TScriptCommandText &A, const QString &B) {
    return A.ToString() == B;
  }
  friend bool operator!=(const TScriptCommandText &A, const QString &B) { return !(A == B); }

private:
  QString FText;
  QByteArray FUtf8;
  bool FIsUtf8 = false;
};

// Words that decide a statement's kind: the text cut at every character that cannot be part
// of a name, upper-cased; neighbouring separators leave an empty word between them. With
// MaxWords above 0 no more than the first MaxWords words (the kind needs five at most).
QStringList StatementWords(QStringView Text, qsizetype MaxWords = 0);
// Words of a script command: the text cut at blanks, tabs, CR and LF, empty pieces kept.
QStringList CommandWords(const QString &Text);

// The first words of a command, held without allocating for the kind tests below, which
// compare them with ASCII keywords only: a word is kept as written when it is ASCII and no
// longer than any keyword, and as an empty word (equal to no keyword) otherwise.
class TStatementHead {
public:
  static constexpr int MaxWords = 5;
  static constexpr int MaxLength = 15;
  TStatementHead() = default;
  // The first MaxWords of StatementWords(Text).
  explicit TStatementHead(QStringView Text);
  // The first MaxWords of Words.
  explicit TStatementHead(const QStringList &Words);
  // Where the head of Text ends: just past the separator after its MaxWords-th word, so that
  // every text that starts with Text up to there has the same head; -1 when Text has fewer.
  static qsizetype End(QStringView Text);
  // How many words the text had, up to MaxWords.
  int Size() const { return FCount; }
  // Word I; empty past the last.
  std::string_view operator[](int I) const {
    return I < FCount ? std::string_view(FWords[I].data(), FLength[I]) : std::string_view();
  }

private:
  void add(QStringView Word, bool Upper);
  int FCount = 0;
  std::array<std::array<char, MaxLength>, MaxWords> FWords;
  std::array<uint8_t, MaxWords> FLength{};
};

// Whether the words open a statement the server runs (as opposed to a script command).
bool IsSQLStatement(const QStringList &Words);
bool IsSQLStatement(const TStatementHead &Words);
// Whether the words open a block or stored program that ends with a line holding only "/".
bool IsPLSQLBlock(const QStringList &Words);
bool IsPLSQLBlock(const TStatementHead &Words);

// The value of a substitution variable in a list of "NAME=value" lines, the name trimmed and
// compared without regard to case; empty when the variable was never defined.
QString ScriptVariableValue(const QStringList &Variables, const QString &Name);
// Sets (or adds) "NAME=value"; the name is stored trimmed and upper-cased.
void SetScriptVariable(QStringList &Variables, const QString &Name, const QString &Value);
// Replaces every "&name" outside comments by the variable's value (empty when undefined); a
// period right after the name ends it and is dropped; "\&" keeps the "&" and drops the "\".
// Quotes hide no variable, nor a comment mark: a comment opens at "/*" or "--" wherever it
// stands, and ends at the first "*/" or line break after it, whichever comes first.
// Prefix stands for "&" when another substitution character is set (SET DEFINE ^): "&" is then
// plain text.
QString ReplaceSubstitutionVariables(const QString &Text, const QStringList &Variables,
                                     QChar Prefix = u'&');

// The value of a command's first "--NAME=value" line (the key without regard to case, blanks
// around it allowed, the value dequoted); none without one.
std::optional<QString> CommandName(QByteArrayView Utf8);
std::optional<QString> CommandName(QStringView Text);

// Trims; removes one pair of enclosing quotes (both ' or both ") when the untrimmed text is
// longer than two characters.
QString Dequote(const QString &S);

// Whether a command word names a script command: a "*" in Name marks the shortest accepted
// abbreviation ("DEF*INE" takes DEF, DEFI, ... DEFINE); a name without "*" must match in full.
bool MatchesCommandName(const QString &Word, const QString &Name);
// The parameter text of a script command: comments removed, trimmed, a trailing ";" removed,
// then everything after the first blank or tab, trimmed.
QString CommandParameter(const QString &Text);

// The parts of CONNECT's parameter: user[/password][@database][ AS SYSDBA|SYSOPER]. A password
// in double quotes may hold "@", "/" and blanks.
struct TScriptConnectString {
  QString Username;
  QString Password;        // as the logon takes it, without enclosing double quotes
  QString WrittenPassword; // as the text holds it
  QString Database;
  QString Mode;           // the word after " AS ", upper-cased
  bool ModeGiven = false; // the parameter has an " AS " part (Mode may still be empty)
  bool IsEmpty = true;    // nothing before " AS "
  // "user@database" (or "user"), never the password.
  QString Display() const;
};
TScriptConnectString ParseConnectString(const QString &Parameter);

// Whether a script command is a CONNECT: its first word, with comments removed, is an
// abbreviation of CONNECT down to CON, followed by a blank, a tab, "/", "@" or the end (the
// logon may be glued to the word). Parameter: the rest, trimmed, without a trailing ";".
bool IsConnectCommand(const QString &Text, QString *Parameter = nullptr);

// Text without the password of Connect: "user/password" becomes "user", and every other copy
// of the password (in a comment, say) becomes asterisks. What a CONNECT echoes ends up in
// logs.
QString HideConnectPassword(const QString &Text, const TScriptConnectString &Connect);
