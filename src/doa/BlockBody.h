// Reading a PL/pgSQL block's body before it goes to the server: whether it may end the
// transaction, its INTO made STRICT as Oracle's, and the first Oracle name the server lacks.
// Invariant: one pass over the body's tokens answers all three, holding four tokens at a time.
#pragma once

#include <QString>

// Whether a PL/pgSQL body may reach a COMMIT or ROLLBACK: it holds one, a DDL verb, dynamic SQL
// (EXECUTE), a procedure call (CALL, PERFORM) or a call of any routine other than the plain SQL
// forms ("values (", "in (", "into t (", ...). A body for which this is False runs no code that
// could end a transaction, so it may go to the server before its turn.
bool MayRequestTransactionEnd(const QString &Body);

// A PL/pgSQL body whose SELECT ... INTO and EXECUTE ... INTO take exactly one row (INTO
// STRICT), so that no row raises no_data_found and several raise too_many_rows, as in Oracle.
QString WithStrictInto(const QString &Body);

// A block body as its translation needs it, read in one pass: WithStrictInto(Body),
// MayRequestTransactionEnd(Body), and the first name of Oracle's the server does not know. Its
// COMMIT and ROLLBACK statements stay as written. A name of Oracle's PL/SQL that the server's
// blocks do not know: SQLCODE, or one of Oracle's predefined exceptions in a handler's WHEN; where
// it lies (-1: none), as written upper-case, and what the server knows instead.
struct TUnknownName {
  int At = -1;
  QString Name;
  QString Instead;
};
struct TBlockBody {
  QString Text;
  bool MayRequestTransactionEnd = false;
  TUnknownName Unknown;
};
TBlockBody RewriteBlockBody(const QString &Body);
