// How a PL/pgSQL block's COMMIT and ROLLBACK statements stand to its exception handlers, read
// from its text alone. The server ends no transaction inside a block that has an exception
// handler (the handler's block runs as a subtransaction), and the handler itself then catches
// the refusal: a block whose work Oracle would commit would end without error and without its
// work. The session runs a block by its plan so that this never happens: the outermost block's
// handler is taken apart from its body (the body runs alone, and only when it fails does a second
// block run the handler for that failure), and a block whose COMMIT or ROLLBACK stands under any
// other handler is refused before any of it runs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A procedure call of a block that stands under a handler: the procedure's name as written,
// and the refusal of the block should the procedure end transactions.
struct TBlockCall {
  QString Name;
  QString Refusal;
};

// The end of a refusal's text: what the server cannot do and that the block did not run; and
// what a refusal says of a statement under an inner block's handler.
extern const char *const BlockLimit;
extern const char *const InnerHandler;

struct TBlockPlan {
  // Why the block cannot run with Oracle's outcome; empty when it can. The text names the
  // statement and its line in the block.
  QString Refusal;
  // A COMMIT or ROLLBACK stands in the outermost block's own list of statements, around which no
  // loop, condition or handler stands: unless a statement before it fails, the block ends the
  // transaction it runs in, which the server refuses inside the caller's.
  bool EndsAtTopLevel = false;
  // The outermost block's handler is to run apart from its body: the body holds a COMMIT, a
  // ROLLBACK, a procedure call or dynamic SQL that the handler would otherwise stand over.
  bool Split = false;
  // The procedure calls under a handler that cannot run apart (an inner block's, or one that
  // Split could not take): a procedure that ends a transaction has it refused there, and the
  // handler hides the refusal; only the procedures themselves tell whether they do.
  QList<TBlockCall> HandledCalls;
  // With Split: the block without its exception section; and the block up to and with its BEGIN
  // (label, declarations), and its exception section with its END, from which HandlerBlock
  // makes the block that runs the handler.
  QString Body;
  QString HandlerHead;
  QString HandlerTail;
};

// The plan of a block's body (BEGIN ... END or DECLARE ... BEGIN ... END, as a DO statement runs
// it). Routine: the block runs as a routine of the session's (its bind variables are its
// arguments), whose handler cannot be taken apart.
TBlockPlan PlanBlock(const QString &Block, bool Routine = false);

// What the server told of a failure, as a handler reads it (SQLSTATE, SQLERRM, ...).
struct TServerFailure {
  QByteArray State, Message, Detail, Hint, Column, Constraint, Datatype, Table, Schema;
};

// The block that runs a split block's handler for the failure that ended its body: the block's
// own declarations, a body that raises the failure again as the server raised it, and the
// block's own exception section, which thus sees the same SQLSTATE and SQLERRM.
QString HandlerBlock(const TBlockPlan &Plan, const TServerFailure &Failure);
