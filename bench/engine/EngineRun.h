// What the engine benchmarks share: a run of an upgrade archive through the engine the way the
// program runs it (runner, algorithm, executors), with no window and no built-in service scripts,
// so that the engine runs exactly the archive's items.
#pragma once

#include "engine/core/cRunnerPath.h"
#include "engine/core/cTOVEKExecutor.h"
#include "platform/Resources.h"
#include "shared/lib/dataMain.h"

#include <QFile>
#include <QString>
#include <memory>

namespace bench {

class TQuietProgress : public IProgressUpdater {
public:
  void SetProgressRange(const TProgressParam &) override {}
  void SetProgressPosition(const TProgressParam &) override {}
  void SetStatus(const QString &) override {}
  bool IsStopped() override { return false; }
  void EndProgress(int32_t) override {}
  void SaveLog(const QString &, const QString &) override {}
  // The log is read as a host reads it, and let go.
  void SaveLogPieces(const QString &, const TLogPieces &Pieces) override {
    Pieces([](QStringView) {});
  }
};

class TConnection : public IParamServerConnection {
public:
  TOracleSessionEx *GetSession() override { return dmMain->ossnMain; }
  bool Connect() override {
    if (!dmMain->ossnMain->Connected())
      dmMain->ossnMain->LogOn();
    return true;
  }
  bool IsSameUser(const QString &) override { return true; }
};

// The manifest of a type 3 archive for the product QRV from version Begin to End, run as User.
inline QByteArray Manifest(const QString &User, const QString &Begin, const QString &End) {
  return QStringLiteral("<PATCH><PROGRAM_NAME>QRV</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>%1"
                        "</USER></DATABASE><VERSION><RANGE><BEGIN>%2</BEGIN><END>%3</END>"
                        "</RANGE></VERSION><PROG_VER_PARAM_NAME>PROGRAM_VERSION_QRV"
                        "</PROG_VER_PARAM_NAME></PATCH>")
      .arg(User, Begin, End)
      .toUtf8();
}

// Points the program's resources at a string table without service scripts (written to
// StringsFile).
inline bool UseNoServiceScripts(const QString &StringsFile) {
  TResourceSet strings;
  strings.Strings[1] = QStringLiteral("1");
  QFile table(StringsFile);
  if (!table.open(QIODevice::WriteOnly) || table.write(BuildResourceTable(strings)) < 0)
    return false;
  table.close();
  TResourceTable::SetSelfFile(StringsFile);
  return true;
}

// Runs the archive with the engine on the data module's session (logged on as User first);
// an empty text when every item ran, else what went wrong.
inline QString RunArchive(TZipArchive &Zip, const QString &Archive, const QString &Password) {
  TConnection connection;
  TQuietProgress progress;
  TcRunnerPath runner(&Zip, Archive, Password, &connection, &progress);
  if (!runner.IsApplicable())
    return runner.GetLastError();
  runner.Execute();
  // The first error entry tells what went wrong: all of them, joined, can be far larger than
  // the run itself held (each failure repeats its item's output so far).
  if (runner.HasErrors())
    return runner.GetErrorText() + QStringLiteral("\n") +
           (HasScriptErrors() ? GetOraScript().ErrorLines[0] : QString());
  return QString();
}

} // namespace bench
