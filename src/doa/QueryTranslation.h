// The translation of a query's text and variables into the statement the server runs, with no
// session and no server: substitution variables replace their text, names, comments and
// q-quotes are spelled as the server reads them as Oracle would (ServerSpelling), a block
// (BEGIN/DECLARE or PostgreSQL's DO) becomes a DO statement or, with variables, a call of a
// temporary procedure whose INOUT arguments carry them, ALTER SESSION becomes set_config calls, and
// any other text has its ":name" variables renumbered as $1, $2, ... in order of first appearance.
#pragma once

#include "doa/DOAStatement.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// A declared variable of a query.
struct TQueryVariable {
  QString Name; // as declared, without colon
  int Type = 0; // TOracleType
  QVariant Value;
};

// The index of the variable of that name (with or without colon, compared without regard to
// case), -1 when none is declared.
int FindQueryVariable(const QList<TQueryVariable> &Variables, const QString &Name);

// The text with each substitution variable (otSubst) replaced by its value's text (a null
// value by nothing); other variables stay as written.
QString SubstituteVariables(const QString &SQL, const QList<TQueryVariable> &Variables);

// What a plain statement's text gave: a query run again with new values (the same text after
// substitution) is given the same statement without reading its text again.
struct TReusableTranslation {
  QString Source; // the text after substitution
  int FunctionType = 0;
  TStatementKind Kind = TStatementKind::Empty;
  bool MayEndTransaction = false;
  QByteArray Text;
  QStringList Names; // the variable of each $n, in order
};

struct TTranslatedQuery {
  // Text empty: an ALTER SESSION with nothing to set. Its FunctionType is the Oracle function
  // code (OracleFunctionCode).
  TDOAStatement Statement;
  // A block: its answer row, if any, holds the values of these variables (indexes into the
  // variables given) after the block, one column each in this order.
  bool IsBlock = false;
  QList<int> BlockVariables;
  // Set for a plain statement: what to pass as Previous the next time.
  std::optional<TReusableTranslation> Reusable;
};

// Raises EOracleError 1008 for a variable of the text that is not declared, 922 or 2248 for an
// ALTER SESSION it cannot translate. Previous, when its source is this text after
// substitution, spares reading the text again.
TTranslatedQuery TranslateQuery(const QString &SQL, const QList<TQueryVariable> &Variables,
                                const TReusableTranslation *Previous = nullptr);

// A long statement in UTF-8 without variables as TranslateQuery would give it, in the very
// buffer it came in (so that a text of tens of MiB is never converted): only a plain statement
// (DML or DDL) whose kind its first words settle, with no colon (no variable to number), no NUL
// and nothing ServerSpelling would change; none for any other text, and for a short one, which
// TranslateQuery reads.
std::optional<TTranslatedQuery> TranslatePlainUtf8(const QByteArray &Utf8);

// The body of a block as TranslateQuery framed it: a DO statement's, or that of the routine a
// block with variables runs as (both "... <tag>\n<body>\n<tag>"); empty when Statement holds
// no block so framed.
QString FramedBlockBody(const TDOAStatement &Statement);
// Body framed as TranslateQuery frames a block without variables: a DO statement of From's
// kind and function code, one that may end the transaction.
TDOAStatement FramedBlock(const QString &Body, const TDOAStatement &From);
