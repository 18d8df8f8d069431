// Reading Oracle-style SQL texts: bind variables (":name") outside literals, quoted names,
// comments, "::" casts and ":=" assignments, and the pieces a block's structure is read from.
// The kind of a statement, a block body's rewrites and the server's spelling have units of their
// own, included here so that every reader of SQL texts finds them through this header.
#pragma once

#include "doa/BlockBody.h"
#include "doa/ServerSpelling.h"
#include "doa/SqlLexer.h"
#include "doa/StatementKind.h"

#include <QString>
#include <QStringList>
#include <functional>

// Names of the bind variables of a text, without colons, as written, in order of first
// appearance; with IncludeDuplicates False each name (compared without regard to case) once.
QStringList FindVariables(const QString &SQL, bool IncludeDuplicates);

// The text with each bind variable replaced by what Replace gives for its name (without
// colon); a variable for which Replace gives a null QString stays as written.
QString ReplaceVariables(const QString &SQL,
                         const std::function<QString(const QString &Name)> &Replace);

// A variable's name without its leading colon (names are declared and looked up either way).
QString StripColon(const QString &Name);

// The text without its comments (quoted text kept as written), trimmed.
QString WithoutComments(const QString &SQL);

// A piece of a text as the readers of a block's structure take it: a word, a quoted text (a
// literal, a quoted name, a dollar-quoted body) or any other mark, with where it lies. Comments
// and blanks are passed over.
struct TSqlPiece {
  enum TKind { Word, Quoted, Mark };
  TKind Kind = Mark;
  int Begin = 0;
  int End = 0;
};
// Calls Take with each piece of the text, in order.
void ForEachSqlPiece(const QString &Text, const std::function<void(const TSqlPiece &)> &Take);
