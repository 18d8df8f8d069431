/*
 * Reads SQL texts through TSqlWalker: each function steps from position 0, each piece's end being
 * the next start, and keeps, replaces, drops or reports bind variables, comments and words, so
 * text outside them is copied unchanged.
 */
#include "doa/SqlText.h"

#include "doa/SqlWalker.h"

using SqlWalk::TSqlWalker;

QStringList FindVariables(const QString &SQL, bool IncludeDuplicates) {
  QStringList names;
  TSqlWalker w(SQL);
  for (int i = 0; i < SQL.size();) {
    TSqlWalker::TPiece kind;
    const int end = w.step(i, kind);
    if (kind == TSqlWalker::pBind) {
      // The name follows the colon: for ":abc" at i = 4, end is 8 and mid(5, 3) gives "abc".
      const QStringView word = QStringView(SQL).mid(i + 1, end - i - 1);
      bool seen = false;
      if (!IncludeDuplicates)
        for (const QString &n : names)
          if (n.compare(word, Qt::CaseInsensitive) == 0) {
            seen = true;
            break;
          }
      if (!seen)
        names << word.toString();
    }
    i = end;
  }
  return names;
}

QString ReplaceVariables(const QString &SQL,
                         const std::function<QString(const QString &Name)> &Replace) {
  QString out;
  out.reserve(SQL.size() + 16);
  TSqlWalker w(SQL);
  for (int i = 0; i < SQL.size();) {
    TSqlWalker::TPiece kind;
    const int end = w.step(i, kind);
    if (kind == TSqlWalker::pBind) {
      const QString replacement = Replace(SQL.mid(i + 1, end - i - 1));
      // Only a null result keeps the variable as written; an empty one removes it from the text.
      if (replacement.isNull())
        out += QStringView(SQL).mid(i, end - i);
      else
        out += replacement;
    } else {
      out += QStringView(SQL).mid(i, end - i);
    }
    i = end;
  }
  return out;
}

QString StripColon(const QString &Name) { return Name.startsWith(u':') ? Name.mid(1) : Name; }

QString WithoutComments(const QString &SQL) {
  QString out;
  TSqlWalker w(SQL);
  for (int i = 0; i < SQL.size();) {
    TSqlWalker::TPiece kind;
    const int end = w.step(i, kind);
    if (kind == TSqlWalker::pComment)
      out += u' ';
    else
      out += QStringView(SQL).mid(i, end - i);
    i = end;
  }
  return out.trimmed();
}

void ForEachSqlPiece(const QString &Text, const std::function<void(const TSqlPiece &)> &Take) {
  TSqlWalker w(Text);
  for (int i = 0; i < Text.size();) {
    TSqlWalker::TPiece kind;
    const int end = w.step(i, kind);
    if (kind == TSqlWalker::pWord)
      Take(TSqlPiece{TSqlPiece::Word, i, end});
    else if (kind == TSqlWalker::pQuoted)
      Take(TSqlPiece{TSqlPiece::Quoted, i, end});
    else if (kind != TSqlWalker::pComment && !Text[i].isSpace())
      Take(TSqlPiece{TSqlPiece::Mark, i, end});
    i = end;
  }
}
