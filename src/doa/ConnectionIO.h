// The exchanges with the server on one libpq connection, as the statement pipeline
// (StatementPipeline.h) makes them: the wait for the next answer, and a single exchange outside
// the pipeline. Nothing else of the layer reads from or writes to the connection.
//
// The wait: while a wait hook is set (TOracleSession::SetWaitHook), a wait for an answer polls
// the connection's socket and serves the hook each time the server keeps it waiting for
// WaitHookIntervalMs, short enough that a window serving its events through the hook never
// seems to hang, long enough that a quick statement never reaches it. A call made from within
// the hook waits plainly, as libpq does; so does every call while no hook is set.
//
// A single exchange returns the last result of its text, as PQexec keeps it: null when the
// text could not be sent or the connection broke before any answer. What an earlier call left
// unread is dropped first, as PQexec drops it. Nothing here raises: the caller tells a failure
// by the result and the connection's state.
#pragma once

#include <QByteArray>
#include <QList>
#include <functional>
#include <libpq-fe.h>
#include <memory>

struct TDOAStatement;

// A result that clears itself.
std::shared_ptr<PGresult> OwnResult(PGresult *Result);
// Whether a result tells of success (a command, rows, or an empty text).
bool Succeeded(const PGresult *Result);

// A statement's parameters as the arrays libpq takes (null pointers for none).
class TParamArrays {
public:
  explicit TParamArrays(const TDOAStatement *Statement);
  int count() const { return int(Values.size()); }
  const Oid *types() const { return count() ? Types.constData() : nullptr; }
  const char *const *values() const { return count() ? Values.constData() : nullptr; }
  const int *lengths() const { return count() ? Lengths.constData() : nullptr; }
  const int *formats() const { return count() ? Formats.constData() : nullptr; }

private:
  QList<const char *> Values;
  QList<int> Lengths, Formats;
  QList<Oid> Types;
};

// How a single exchange waits for its answer.
enum class TWait {
  Served, // serving the wait hook, as every wait does
  Plain,  // as libpq waits, the hook unserved (the last words to a connection)
};

class TConnectionIO {
public:
  // Hooked: whether a wait hook is set now; Serve: serves it once. Both are asked anew at each
  // wait, as the hook may be set or replaced at any time.
  TConnectionIO(std::function<bool()> Hooked, std::function<void()> Serve);

  // The connection worked on; null when it is gone.
  void Attach(PGconn *Conn) { FConn = Conn; }
  PGconn *Conn() const { return FConn; }

  // Waits until the next answer can be read without blocking, serving the hook meanwhile.
  // Without a hook, or inside it, it returns at once and libpq waits.
  void Await();

  // Runs one statement with its parameters (the extended protocol, one statement only).
  std::shared_ptr<PGresult> Exec(const QByteArray &Text, const TDOAStatement *Params);
  // Runs a text of fixed statements (the simple protocol: several in one text).
  std::shared_ptr<PGresult> ExecText(const char *Text, TWait Wait = TWait::Served);

private:
  void dropUnread();
  PGresult *lastAnswer();

  std::function<bool()> FHooked;
  std::function<void()> FServe;
  PGconn *FConn = nullptr;
};
