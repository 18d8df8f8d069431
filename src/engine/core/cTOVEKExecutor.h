// The executors that apply one archive item each (scripts, libraries, report archives, data
// blobs) and the one script runner they share, whose error lines decide whether a run failed and
// whose log lines become the per-folder log.
#pragma once

#include "engine/core/ScriptLog.h"
#include "engine/core/cPatchExecIntf.h"
#include "engine/script/OracleScript.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTime>

class TStream;
class TOracleSession;
class TOracleQuery;

// One archive item handed to an executor: its stream and its path inside the archive (or the
// name of a generated script).
struct TrExecutorParams {
  TStream *Stream = nullptr;
  QString Name;
};

// The shared script runner with its two channels.
class TcOraScript : public TOracleScript {
public:
  TcOraScript();
  // One entry per failure: a failed script's output, an executor's message, a rollback message.
  QStringList ErrorLines;
  // One entry per finished item: a script's output, its timing line, other executors' results.
  // While an item's script runs, its output goes straight into its entry.
  TScriptLog LogLines;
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
// The text of GetScriptLog in pieces, read from the log's file as they are handed out.
IProgressUpdater::TLogPieces ScriptLogPieces();
// Empties LogLines; ErrorLines are kept for the whole program run.
void ClearScriptLog();

// "Час виконання < 1 хвилини" or "Час виконання: H:mm:ss", with CR LF.
QString TimingLine(const QTime &StartTime, const QTime &EndTime);

class TcBaseExecutor {
public:
  TcBaseExecutor();
  virtual ~TcBaseExecutor();
  // Copies the params and starts the shared script's lines with the item's banner.
  virtual bool Execute(const TrExecutorParams &Params);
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
  bool Execute(const TrExecutorParams &Params) override;
};

class TcDllExecutor : public TcBaseExecutor {
public:
  TcDllExecutor();
  ~TcDllExecutor() override;
  bool Execute(const TrExecutorParams &Params) override;
  const QString &TempDir() const { return FTempDir; }

private:
  QString FTempDir;
};

class TcRbzExecutor : public TcBaseExecutor {
public:
  bool Execute(const TrExecutorParams &Params) override;
  QStringList Messages;
};

class TcBlobExecutor : public TcBaseExecutor {
public:
  bool Execute(const TrExecutorParams &Params) override;
};
