// The executors that apply one archive item each (scripts, libraries, report archives, data
// blobs) and the one script runner they share, whose error lines decide whether a run failed and
// whose log lines become the per-folder log.
#pragma once

#include "engine/archive/ItemStreams.h"
#include "engine/core/ItemEnd.h"
#include "engine/core/ScriptLog.h"
#include "engine/core/cPatchExecIntf.h"
#include "engine/script/OracleScript.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTime>

class TOracleSession;
class TOracleQuery;

// One archive item handed to an executor: its stream and its path inside the archive (or the
// name of a generated script).
struct TrExecutorParams {
  TStream *Stream = nullptr;
  QString Name;
  // An item of the upgrade archive: its text may not end inside a comment, a quoted text or a
  // block (see TOracleScript::RefuseOpenEnd). The scripts the program makes itself (version
  // rows, service scripts) end their last block with the text.
  bool FromArchive = false;
};

// The shared script runner with its two channels.
class TcOraScript : public TOracleScript {
public:
  TcOraScript();
  // One entry per failure: a failed script's part of the output, an executor's message, a
  // rollback message. A script item's failure gets a heading line that names the item, the
  // failure's number in it and the line of its statement, followed by what the item wrote
  // since its previous failure (from its start for the first): the echo of the statements
  // between, the failed statement and its error. The entries of one item thus hold its output
  // once, up to its last failure, however often it fails (each holding the whole output up to
  // its failure made 10,000 failures of one item a member of 6.2 GB). Kept on disk, not in
  // memory, like the log.
  TScriptLog ErrorLines;
  // One entry per finished item: a script's output, its timing line, other executors' results.
  // While an item's script runs, its output goes straight into its entry.
  TScriptLog LogLines;
  // An item's output: opens (ends) its entry in LogLines. Name names the item in the headings
  // of its failures; FirstLine is the index, among the lines the script is fed, of the item's
  // first line (those before it are its banner's).
  void BeginItemOutput(const QString &Name = QString(), int32_t FirstLine = 0);
  void EndItemOutput();
  // Adds the running item's next failure to ErrorLines: its heading with Line (an index among
  // the lines the script is fed) and the item's output since its previous failure.
  void AddItemFailure(int32_t Line);

  // The error of the statement that failed last since the item's output opened (empty while
  // none did).
  QString LastFailure;
  // Why the item whose output is open failed, for whoever is told of it apart from the log:
  // the item, the line (from 1) and the error of its first failed statement, and how many
  // failed when more did. Empty while none did.
  QString ItemFailureReason() const;
  // Set once a statement of a script failed because its lock wait ran out (ORA-00054): the lock
  // is most likely still held when the run closes.
  bool LockWaitFailed = false;
  // Why the run is to end at once (empty while it is not); asked before every line of a
  // script item, so that an item whose statement was cancelled runs nothing after it: the
  // script then leaves with an Exception carrying the reason.
  std::function<QString()> Interruption;

private:
  // The characters of the open item output that its failures' entries hold so far.
  qint64 FErrorCopied = 0;
  int FItemFailures = 0;
  // The line (from 1, in the item) and the error of the item's first failure.
  int32_t FFirstFailureLine = 0;
  QString FFirstFailure;
  QString FItemName;
  int32_t FItemFirstLine = 0;
  void AddFailedOutput();
};

// The shared instance, created on first use on the application's session (dmMain's, when the
// data module exists).
TcOraScript &GetOraScript();
// Points the shared instance at another session (tests, hosts with their own session).
void SetOraScriptSession(TOracleSession *Session);
// Tests: forgets the shared instance, so the next use starts with empty channels.
void ResetOraScript();
// The entries of ErrorLines (LogLines), each followed by CR LF; empty before first use.
QString GetScriptErrors();
QString GetScriptLog();
// Whether GetScriptErrors would hold anything, or anything but blanks and line breaks.
bool HasScriptErrors();
bool HasScriptErrorText();
// The text of GetScriptErrors (GetScriptLog) in pieces, read from its file as they are handed
// out.
IProgressUpdater::TLogPieces ScriptErrorPieces();
IProgressUpdater::TLogPieces ScriptLogPieces();
// Empties LogLines; ErrorLines are kept for the whole program run.
void ClearScriptLog();

// "Час виконання < 1 хвилини" or "Час виконання: H:mm:ss", with CR LF.
QString TimingLine(const QTime &StartTime, const QTime &EndTime);

// Runs one kind of item. Execute tells how the item ended (a failure also among the error lines,
// each executor with its own entry); an exception that leaves it ends the run.
class TcBaseExecutor {
public:
  TcBaseExecutor();
  virtual ~TcBaseExecutor();
  // Copies the params and starts the shared script's lines with the item's banner; done.
  virtual TItemEnd Execute(const TrExecutorParams &Params);
  // Rolls the session back and records the message as an error.
  virtual void Rollback(const QString &Message);
  // Commits the session and logs "Модифікація успішно виконана".
  virtual void Commit();

  const TrExecutorParams &Params() const { return FParams; }
  QTime StartTime;
  QTime EndTime;

protected:
  TrExecutorParams FParams;
};

class TcScriptExecutor : public TcBaseExecutor {
public:
  TItemEnd Execute(const TrExecutorParams &Params) override;
  // Checks the script item Name of these bytes before anything runs: no NUL byte (which would cut
  // a statement short where the server reads it). Exception naming the item and the line.
  static void CheckItem(const QString &Name, const QByteArray &Bytes);
  // The same for an item read from Source a piece at a time, never held whole.
  static void CheckItem(const QString &Name, const TStream::TSource &Source);
};

class TcDllExecutor : public TcBaseExecutor {
public:
  TcDllExecutor();
  ~TcDllExecutor() override;
  TItemEnd Execute(const TrExecutorParams &Params) override;
  const QString &TempDir() const { return FTempDir; }

private:
  QString FTempDir;
};

class TcRbzExecutor : public TcBaseExecutor {
public:
  TItemEnd Execute(const TrExecutorParams &Params) override;
  // Checks the report archive item Name of these bytes before anything runs: it opens, its index
  // and every report's records are there, and every member reads through whole. Exception
  // naming the item and what is wrong.
  static void CheckItem(const QString &Name, QByteArray Bytes);
  QStringList Messages;
};

// The most bytes of one value the database server takes: a value of 1 GiB or more, header
// included, never fits, and the message that carries it needs room of its own.
constexpr qint64 MaxServerValueSize = (qint64(1) << 30) - 1024;

class TcBlobExecutor : public TcBaseExecutor {
public:
  TItemEnd Execute(const TrExecutorParams &Params) override;
  // Checks the blob item Name of these bytes before anything runs: its own archive opens, its
  // descriptor is there and reads, every update it describes can run (names, keys) and has its
  // data member, every data member reads through whole, and no value it would send is larger
  // than the server takes (MaxServerValueSize). Exception naming the item and, where it is one,
  // the member and the limit.
  static void CheckItem(const QString &Name, QByteArray Bytes);
};
