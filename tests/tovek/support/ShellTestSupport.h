// Helpers of the shell's tests: a program file carrying the package's resources, captured
// console output, a private registry with the installed server, the log archive's members and
// a backup helper that records its steps instead of stopping a database.
#pragma once

#include "ScopedEnv.h"
#include "shared/lib/uUserInteraction.h"
#include "tovek/cUpdatePatchHelpers.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <ostream>

class IApplicationParams;
class QWidget;
class TfrmPatchExecutor;

inline void PrintTo(const QString &Text, std::ostream *Stream) { *Stream << Text.toStdString(); }

// The upgrade parameters as the package carries them (Windows-1251).
struct TTestParams {
  QString FormCaption = QStringLiteral("Оновлення 'тест'#13#10друга");
  QString VersionCaption = QStringLiteral("Оновлення#13#101.2.0.0");
  QString VersionDetail = QStringLiteral("Перше#13#10Друге");
  QString SchemeLogin;
  QString SchemePassword;
  QString PackagePassword = QStringLiteral("PKG123");
  QString ProgName = QStringLiteral("Тест");
  int IsNeedVerify = 0;
  QByteArray Ini() const;
};

// One archive entry and the whole archive (items first, the manifest last), enciphered with the
// password made from PackagePassword.
struct TTestItem {
  QString Name;
  QString Text;          // stored in Windows-1251
  QByteArray Bytes = {}; // stored as they are, instead of Text, when not empty
};
// A small report archive (.rbz): Info.txt naming the reports, then the members given (texts in
// Windows-1251, lines joined by CR LF).
QByteArray BuildTestReportArchive(const QStringList &Reports,
                                  const QList<QPair<QString, QString>> &Members);
QByteArray BuildTestPatch(const QList<TTestItem> &Items, const QString &Manifest,
                          const QString &PackagePassword);
// The usual manifest of the tests: product QRV, range 1.1.0.0 to 1.2.0.0, the given owner.
QString TestManifest(const QString &User);

// Writes Base (or a small stand-in when empty) with the resources appended to Dir/Name and
// returns its path; Patch and Params may be empty to leave that resource out. Extra adds further
// resources by name (a verification library as "PatchVerifier", say).
QString WriteTestPackage(const QString &Dir, const QByteArray &Patch, const QByteArray &Params,
                         const QString &Base = QString(),
                         const QString &Name = QStringLiteral("tovek"),
                         const QMap<QString, QByteArray> &Extra = {});
// Makes that file the running program's resource table (until the next call).
void UseAsProgram(const QString &File);

// Collects console lines and counts the waits for Enter; restores the console when destroyed.
// Bytes holds every line in the order written, ErrorBytes the error lines alone.
class TConsoleCapture {
public:
  TConsoleCapture();
  ~TConsoleCapture();
  QByteArray Bytes;
  QByteArray ErrorBytes;
  int EnterWaits = 0;
  // The output as lines (in the console charset's decoding).
  QStringList Lines() const;
};

// A private registry folder whose machine hive names the installed server's folder.
class TTestRegistry {
public:
  explicit TTestRegistry(bool WithServer = true);
  QTemporaryDir Dir;

private:
  ScopedEnv FRegistryDir{"TOVEK_REGISTRY_DIR", Dir.path().toUtf8()};
};

// A private temporary folder that the program run by a test takes for its TEMP; the old value
// comes back when destroyed.
class TTestTempFolder {
public:
  QTemporaryDir Dir;

private:
  ScopedEnv FTemp{"TEMP", Dir.path().toUtf8()};
};

// The members of a ZIP archive, in order, with their raw bytes; empty when it cannot be read.
QList<QPair<QString, QByteArray>> ZipMembers(const QString &File);

// Runs Sql as the schema owner on a session of its own, committed and closed again (a run checks
// that the owner has a single session); the first column of the first row, or null.
QVariant OwnerSql(const QString &Sql);

// The installed version Version recorded and no run's mark left (as before a first run).
void ResetInstalledVersion(const QString &Version = QStringLiteral("1.1.0.0"));

// One unattended run of a package, "<Package> -execute <Log>", with no standard input.
struct TExecuteRun {
  bool Finished = false; // False when it did not end within the time given
  int ExitCode = -1;
  QByteArray Output;
  QByteArray Errors;
};
TExecuteRun RunExecute(const QString &Package, const QString &Log, int TimeoutMs);
// Runs Program with Args in Env, standard input from /dev/null; one that does not end within
// TimeoutMs is killed, and one that did not end normally has the exit code -1.
TExecuteRun RunProgram(const QString &Program, const QStringList &Args,
                       const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment(),
                       int TimeoutMs = 60000);

// Makes Package with scripts/make-package from the items folder Items, over the build that
// Program (the test's tovek) belongs to, with parameters for Owner's scheme (the scheme password
// given, none by default; no verification, a package password of its own) written beside Package
// as params.ini; a failure is a test failure with make-package's output.
void MakeTestPackage(const QString &Program, const QString &Items, const QString &Owner,
                     const QString &Package, int TimeoutMs,
                     const QString &SchemePassword = QString());
// Runs scripts/make-package as MakeTestPackage does, without judging its result: its exit code
// and its output (standard output and error merged).
TExecuteRun RunMakePackage(const QString &Program, const QString &Items, const QString &Owner,
                           const QString &Package, int TimeoutMs,
                           const QString &SchemePassword = QString());
// A package of Items that make-package may refuse, as a user could still come by one (made by
// an older make-package, or by hand): make-package is run on Items and its refusal (its output;
// empty when it made the package) is answered; a refused package is then made of the manifest
// alone and given the archive of Items as it stands, with the package's own password. Package
// carries Items either way.
QString MakeUncheckedTestPackage(const QString &Program, const QString &Items, const QString &Owner,
                                 const QString &Package, int TimeoutMs);

// Records the backup steps and answers them from its settings.
class TFakeBackupHelper : public TCustomBackupHelper {
public:
  struct TLog {
    QStringList Calls;
    bool PrepareResult = true;
    bool BackupResult = true;
    bool RestoreResult = true;
    bool BackupMade = true; // what CopyBackupTo finds
    // Told through Errors by a backup that fails, as the real one tells its reason.
    QString BackupError;
  };
  explicit TFakeBackupHelper(TLog *Log, IApplicationParams *Errors = nullptr)
      : FLog(Log), FErrors(Errors) {}
  bool PrepareBackup() override;
  bool DoBackup() override;
  bool Restore() override;
  bool CopyBackupTo(const QString &FileName) override;

private:
  TLog *FLog;
  IApplicationParams *FErrors;
};

// Answers each message whose text begins with one of ByText's texts (the stop question, the
// closing question) with its answer; any other as the scripted answers say.
class TAnsweringInteraction : public TScriptedUserInteraction {
public:
  QList<QPair<QString, int>> ByText;
  int ShowMessage(const TUserMessage &Message) override;
};

// The wizard's question when Stop (or the close box during a run) is pressed, and its closing
// question after a run with errors.
extern const QString StopQuestion;
extern const QString ClosingQuestion;

// A click the user makes once the driver's tick has returned: the run it starts goes on with
// the driver ticking, as the user's own event loop does.
void ClickLater(QWidget *Button);

// The wizard as the program shows it (Start, modal), driven by a timer as a user would: each
// tick gets the shown window and may act on it. Answers what Start returned.
int RunWizard(const std::function<void(TfrmPatchExecutor &)> &Tick);
