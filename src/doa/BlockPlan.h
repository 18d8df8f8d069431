// How a PL/pgSQL block's COMMIT and ROLLBACK statements stand to its exception handlers, read
// from its text alone. The server ends no transaction inside a block that has an exception
// handler (the handler's block runs as a subtransaction), and the handler itself then catches
// the refusal: a block whose work Oracle would commit would end without error and without its
// work. The session runs a block by its plan so that this never happens: the outermost block's
// handler is taken apart from its body (the body runs alone, and only when it fails does a second
// block run the handler for that failure), and a block whose COMMIT or ROLLBACK stands under any
// other handler is refused before any of it runs. A stored routine's text is read the same way,
// when it is created and when a CALL calls it: a routine that can never end a transaction as its
// text is written is refused before it is created or run.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A procedure call of a block that stands under a handler: the procedure's name as written,
// and the refusal of the block should the procedure end transactions.
struct TBlockCall {
  QString Name;
  QString Refusal;
};

struct TBlockPlan {
  // Why the block cannot run with Oracle's outcome; empty when it can. The text names the
  // statement and its line in the block.
  QString Refusal;
  // A COMMIT or ROLLBACK stands in the outermost block's own list of statements, around which no
  // loop, condition or handler stands, and no RETURN, GOTO, RAISE or EXIT from the block comes
  // before it: unless a statement before it fails, every way through the block ends the
  // transaction it runs in, which the server refuses inside the caller's.
  bool EndsAtTopLevel = false;
  // The outermost block's handler is to run apart from its body: the body holds a COMMIT, a
  // ROLLBACK, a procedure call or dynamic SQL that the handler would otherwise stand over, and
  // the handler reads no variable the body may have assigned before it assigns it itself (the
  // block's constants, exceptions and the columns of its statements are no such variables).
  bool Split = false;
  // The procedure calls under a handler that cannot run apart (an inner block's, or one that
  // Split could not take): a procedure that ends a transaction has it refused there, and the
  // handler hides the refusal; only the procedures themselves tell whether they do.
  QList<TBlockCall> HandledCalls;
  // The procedures the block's CALL statements call, each once: one whose own handler stands
  // over its COMMIT (PlanRoutine) hides the refusal of it, wherever the call stands.
  QStringList Called;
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

// The body of a block as it is sent: at the start of each clause of its exception handlers, a
// statement that raises again the server's refusal of a transaction command (SQLSTATE 2D000, and
// 0A000 for a transaction command run as dynamic SQL), which no handler of the script's may take
// for a failure of its own. Line numbers stay those of Block.
QString GuardedHandlers(const QString &Block);

enum class TRoutineKind { Function, Procedure };

// Why a stored routine can never end a transaction as its text is written: a function's COMMIT or
// ROLLBACK, wherever it stands, or a procedure's under one of its own exception handlers; empty
// when its text shows none. The text names the routine (Name, upper-case) and the statement's
// line in Body, as the server counts it, and ends with Outcome ("the call was not run", ...).
// HandledCalls: the procedure calls under a procedure's handlers, refused with Outcome should the
// procedure they call end transactions.
struct TRoutinePlan {
  QString Refusal;
  QList<TBlockCall> HandledCalls;
};
TRoutinePlan PlanRoutine(const QString &Body, TRoutineKind Kind, const QString &Name,
                         const QString &Outcome);

// The PL/pgSQL routine a CREATE [OR REPLACE] FUNCTION or PROCEDURE statement makes: its kind, its
// name as written and its body as the server keeps it; none for any other statement.
struct TCreatedRoutine {
  TRoutineKind Kind = TRoutineKind::Procedure;
  QString Name;
  QString Body;
};
std::optional<TCreatedRoutine> CreatedRoutine(const QString &Statement);

// What the server told of a failure, as a handler reads it (SQLSTATE, SQLERRM, ...).
struct TServerFailure {
  QByteArray State, Message, Detail, Hint, Column, Constraint, Datatype, Table, Schema;
};

// The block that runs a split block's handler for the failure that ended its body: the block's
// own declarations, a body that raises the failure again as the server raised it, and the
// block's own exception section, which thus sees the same SQLSTATE and SQLERRM.
QString HandlerBlock(const TBlockPlan &Plan, const TServerFailure &Failure);
