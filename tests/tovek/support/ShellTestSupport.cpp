/*
 * Builds the artifacts the shell's tests need and runs the programs under test. Patch and report
 * archives are zipped into a temporary folder and read back as bytes. They are then appended as
 * named resources, with the service scripts from the source tree, to a program file. Further
 * helpers capture console traffic, give the program a private registry hive, and fake the backup
 * steps. They also run SQL as the schema owner, drive the modal wizard from a timer, and make
 * packages through scripts/make-package, replacing a refused package's archive with the raw items.
 */
#include "support/ShellTestSupport.h"

#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/PatchArchive.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/Resources.h"
#include "shared/lib/uInterfaceShared.h"
#include "tovek/cCMDCommands.h"
#include "tovek/fMainPatchExecute.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

QByteArray TTestParams::Ini() const {
  // Lines end in CR LF and the text is encoded as Windows-1251, so the program reads the bytes as
  // a package would carry them. Only FormCaption is wrapped in double quotes.
  QString text = QStringLiteral("[Form]\r\n");
  auto add = [&](const QString &Key, const QString &Value) {
    text += Key + QLatin1Char('=') + Value + QStringLiteral("\r\n");
  };
  add(QStringLiteral("FormCaption"), QLatin1Char('"') + FormCaption + QLatin1Char('"'));
  add(QStringLiteral("VersionCaption"), VersionCaption);
  add(QStringLiteral("VersionDetail"), VersionDetail);
  add(QStringLiteral("SchemeLogin"), SchemeLogin);
  add(QStringLiteral("SchemePassword"), SchemePassword);
  add(QStringLiteral("PackagePassword"), PackagePassword);
  add(QStringLiteral("ProgName"), ProgName);
  add(QStringLiteral("IsNeedVerify"), QString::number(IsNeedVerify));
  return ToCp1251(text);
}

QString TestManifest(const QString &User) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PATCH>\n"
                        "  <PROGRAM_NAME>QRV</PROGRAM_NAME>\n  <TYPE>3</TYPE>\n"
                        "  <DATABASE><USER>%1</USER></DATABASE>\n"
                        "  <VERSION><RANGE><BEGIN>1.1.0.0</BEGIN><END>1.2.0.0</END></RANGE>"
                        "<MAIN_MODULE></MAIN_MODULE></VERSION>\n"
                        "  <UPD_PROGRAM_VERSION>1.2.0.0</UPD_PROGRAM_VERSION>\n"
                        "  <PROG_VER_PARAM_NAME>PROGRAM_VERSION_QRV</PROG_VER_PARAM_NAME>\n"
                        "</PATCH>\n")
      .arg(User);
}

QByteArray BuildTestPatch(const QList<TTestItem> &Items, const QString &Manifest,
                          const QString &PackagePassword) {
  // The archive is written to a file because WriteZipArchive takes a path. The folder and file are
  // deleted when dir goes out of scope after the bytes are read back.
  QTemporaryDir dir;
  QList<TZipEntry> entries;
  for (const TTestItem &item : Items)
    entries.append(TZipEntry{item.Name, item.Bytes.isEmpty() ? ToCp1251(item.Text) : item.Bytes});
  // The manifest is appended after all items and stays UTF-8, unlike the items.
  entries.append(TZipEntry{QStringLiteral("Init.ini"), Manifest.toUtf8()});
  const QString file = dir.filePath(QStringLiteral("patch.pdt"));
  // The entries are enciphered with the password derived from PackagePassword, not with
  // PackagePassword itself.
  WriteZipArchive(file, entries, PatchArchivePassword(PackagePassword));
  QFile f(file);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

QByteArray BuildTestReportArchive(const QStringList &Reports,
                                  const QList<QPair<QString, QString>> &Members) {
  QTemporaryDir dir;
  // For Reports {"R1"}, Info.txt reads "Версія=1.0", "[R1]", "ІД звіта=R1", joined by CR LF.
  QStringList index{QStringLiteral("Версія=1.0")};
  for (const QString &report : Reports)
    index << QStringLiteral("[%1]").arg(report) << QStringLiteral("ІД звіта=") + report;
  QList<TZipEntry> entries{
      TZipEntry{QStringLiteral("Info.txt"), ToCp1251(index.join(QStringLiteral("\r\n")))}};
  for (const auto &member : Members)
    entries.append(TZipEntry{member.first, ToCp1251(member.second)});
  const QString file = dir.filePath(QStringLiteral("reports.rbz"));
  WriteZipArchive(file, entries);
  QFile f(file);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

namespace {

// Reads the service script strings from the source tree's JSON, keyed by number. A missing file
// yields an empty map, and a key that is not a number maps to 0.
QMap<int, QString> shippedServiceScripts() {
  QFile file(testenv::SourceDir() + QStringLiteral("/src/engine/core/ServiceScripts.json"));
  QMap<int, QString> strings;
  if (!file.open(QIODevice::ReadOnly))
    return strings;
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  for (auto it = object.begin(); it != object.end(); ++it)
    strings.insert(it.key().toInt(), it.value().toString());
  return strings;
}

} // namespace

QString WriteTestPackage(const QString &Dir, const QByteArray &Patch, const QByteArray &Params,
                         const QString &Base, const QString &Name,
                         const QMap<QString, QByteArray> &Extra) {
  QString source = Base;
  // With no Base, a small text file starting "#!/bin/false" is written beside the target as the
  // base to append resources to.
  if (source.isEmpty()) {
    source = QDir(Dir).filePath(Name + QStringLiteral(".base"));
    QFile f(source);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/false\n");
  }
  TResourceSet set;
  // An empty Patch or Params leaves that resource out altogether, so tests can check how the
  // program handles a missing resource.
  if (!Patch.isEmpty())
    set.RCData.insert(QStringLiteral("Patch"), Patch);
  if (!Params.isEmpty())
    set.RCData.insert(QStringLiteral("PatchParams"), Params);
  // Extra goes in after Patch and PatchParams, so an Extra entry with either name replaces it.
  for (auto it = Extra.begin(); it != Extra.end(); ++it)
    set.RCData.insert(it.key(), it.value());
  set.Strings = shippedServiceScripts();
  const QString target = QDir(Dir).filePath(Name);
  WriteResourcesToExecutable(source, target, set);
  return target;
}

void UseAsProgram(const QString &File) { TResourceTable::SetSelfFile(File); }

TConsoleCapture::TConsoleCapture() {
  // Both writers append to Bytes, so it keeps standard and error output interleaved in the order
  // written. Reading never blocks and only counts the wait.
  SetConsoleWriter([this](const QByteArray &B) { Bytes += B; });
  SetConsoleErrorWriter([this](const QByteArray &B) {
    Bytes += B;
    ErrorBytes += B;
  });
  SetConsoleReader([this] { ++EnterWaits; });
}

TConsoleCapture::~TConsoleCapture() {
  // The hooks capture this, so they are cleared before the object dies.
  SetConsoleWriter(nullptr);
  SetConsoleErrorWriter(nullptr);
  SetConsoleReader(nullptr);
}

QStringList TConsoleCapture::Lines() const {
  QStringList lines = FromCharset(Bytes, ConsoleCharset()).split(QLatin1Char('\n'));
  // A trailing newline leaves one empty last element, which is dropped: "a\nb\n" gives ["a", "b"],
  // but "a\n\n" keeps one empty line.
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

TTestRegistry::TTestRegistry(bool WithServer) {
  // Without the server, the folder stays empty and no hive file is written.
  if (!WithServer)
    return;
  QFile hive(Dir.filePath(QStringLiteral("HKEY_LOCAL_MACHINE.json")));
  hive.open(QIODevice::WriteOnly);
  // The hive nests SOFTWARE down to InstalledComponents\SERVER, whose PATH string value is this
  // temporary folder. The installed server therefore appears to live here.
  const QString json =
      QStringLiteral("{\"name\": \"\", \"values\": [], \"keys\": [{\"name\": \"SOFTWARE\", "
                     "\"values\": [], \"keys\": [{\"name\": \"Dalmek\", \"values\": [], \"keys\": "
                     "[{\"name\": \"InstalledComponents\", \"values\": [], \"keys\": [{\"name\": "
                     "\"SERVER\", \"values\": [{\"name\": \"PATH\", \"type\": \"string\", "
                     "\"data\": \"%1\"}], \"keys\": []}]}]}]}]}")
          .arg(Dir.path());
  hive.write(json.toUtf8());
}

QList<QPair<QString, QByteArray>> ZipMembers(const QString &File) {
  QList<QPair<QString, QByteArray>> members;
  // A missing file gives an empty list instead of an error from the reader.
  if (!QFile::exists(File))
    return members;
  TZipArchive zip;
  zip.SetZipName(File);
  zip.ReadZip();
  for (int i = 0; i < zip.Count(); ++i)
    members.append({zip.EntryName(i), zip.UnZip(i)});
  return members;
}

bool TFakeBackupHelper::PrepareBackup() {
  FLog->Calls << QStringLiteral("prepare");
  return FLog->PrepareResult;
}

bool TFakeBackupHelper::DoBackup() {
  FLog->Calls << QStringLiteral("backup");
  // The error is only shown when the backup fails, an error sink was given, and a message was set.
  if (!FLog->BackupResult && FErrors && !FLog->BackupError.isEmpty())
    FErrors->ShowError(FLog->BackupError);
  return FLog->BackupResult;
}

bool TFakeBackupHelper::Restore() {
  FLog->Calls << QStringLiteral("restore");
  return FLog->RestoreResult;
}

bool TFakeBackupHelper::CopyBackupTo(const QString &FileName) {
  FLog->Calls << QStringLiteral("copy ") + QFileInfo(FileName).fileName();
  // Returns false when no backup exists, without touching FileName.
  if (!FLog->BackupMade)
    return false;
  QFile f(FileName);
  // Any short write throws EFileError, simulating a full disk. "backup" is six bytes, hence the
  // check against 6.
  if (!f.open(QIODevice::WriteOnly) || f.write("backup") != 6)
    throw EFileError(QStringLiteral("Не вдалося записати файл %1: диск заповнено").arg(FileName));
  return true;
}

QVariant OwnerSql(const QString &Sql) {
  TOracleSession session;
  session.LogonUsername = testenv::OwnerLogon()->user;
  session.LogonPassword = testenv::OwnerLogon()->password;
  session.LogOn();
  TOracleQuery query(&session);
  query.SetSQL(Sql);
  query.Execute();
  // Only the first column of the first row is read. An empty result yields a null QVariant.
  const QVariant value = query.Eof() ? QVariant() : query.Field(0);
  // The commit comes before the session is destroyed at return, so the change is visible to the
  // program's own session.
  session.Commit();
  return value;
}

void ResetInstalledVersion(const QString &Version) {
  // Removing UPDATE_VERSION_QRV and not reinserting it leaves no mark of an earlier run. Only the
  // program version is reinserted.
  OwnerSql(QStringLiteral("delete from dict_setting where setting_id in ('PROGRAM_VERSION_QRV', "
                          "'UPDATE_VERSION_QRV')"));
  OwnerSql(
      QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_QRV', '%1')").arg(Version));
}

TExecuteRun RunExecute(const QString &Package, const QString &Log, int TimeoutMs) {
  return RunProgram(Package, {QStringLiteral("-execute"), Log},
                    QProcessEnvironment::systemEnvironment(), TimeoutMs);
}

TExecuteRun RunProgram(const QString &Program, const QStringList &Args,
                       const QProcessEnvironment &Env, int TimeoutMs) {
  QProcess program;
  program.setProgram(Program);
  program.setArguments(Args);
  program.setProcessEnvironment(Env);
  // Standard input comes from the null device, so a prompt for Enter reads end of input instead of
  // hanging the test.
  program.setStandardInputFile(QProcess::nullDevice());
  program.start();
  TExecuteRun run;
  run.Finished = program.waitForFinished(TimeoutMs);
  if (!run.Finished) {
    // A process that overruns is killed and reaped, so no child outlives the test.
    program.kill();
    program.waitForFinished();
  }
  // The exit code is -1 both on timeout and on a crash. Only a normal exit reports the program's
  // own code.
  run.ExitCode =
      run.Finished && program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  run.Output = program.readAllStandardOutput();
  run.Errors = program.readAllStandardError();
  return run;
}

int TAnsweringInteraction::ShowMessage(const TUserMessage &Message) {
  // The first entry in ByText order whose text prefixes the message wins. Only messages answered
  // here are added to Shown.
  for (const auto &answer : ByText)
    if (Message.Text.startsWith(answer.first)) {
      Shown.append(Message);
      return answer.second;
    }
  return TScriptedUserInteraction::ShowMessage(Message);
}

const QString StopQuestion = QStringLiteral("Ви справді бажаєте зупинити процес?");
const QString ClosingQuestion = QStringLiteral("Увага!\r\nПри модифікації виникли помилки.");

void ClickLater(QWidget *Button) {
  // The zero-delay timer defers the click until control returns to the event loop. The current
  // tick therefore finishes before the click's handlers run.
  QTimer::singleShot(0, Button, [Button] { QTest::mouseClick(Button, Qt::LeftButton); });
}

int RunWizard(const std::function<void(TfrmPatchExecutor &)> &Tick) {
  QTimer driver;
  // Each tick acts only while the active modal widget is the wizard. Ticks during other dialogs or
  // between windows do nothing.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (auto *form = qobject_cast<TfrmPatchExecutor *>(QApplication::activeModalWidget()))
      Tick(*form);
  });
  driver.start(10);
  // Start runs its own modal event loop, which keeps firing driver. The timer lives on this stack
  // frame until Start returns.
  return TfrmPatchExecutor::Start();
}

namespace {

// The parameters file MakeTestPackage writes beside Package.
QString paramsBeside(const QString &Package) {
  return QFileInfo(Package).absoluteDir().filePath(QStringLiteral("params.ini"));
}

const QString kPasswordKey = QStringLiteral("PackagePassword=");

} // namespace

TExecuteRun RunMakePackage(const QString &Program, const QString &Items, const QString &Owner,
                           const QString &Package, int TimeoutMs, const QString &SchemePassword) {
  const QString params = paramsBeside(Package);
  QFile file(params);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << params.toStdString();
  // The arguments fill %1 to %4 in order: Owner, a fresh 32-hex-digit UUID, SchemePassword, then
  // the key. The last line thus reads "PackagePassword=<uuid>", a new password per package.
  file.write(
      QStringLiteral("[Form]\nFormCaption='Перевірка'\nVersionCaption='1.2.0.0'\n"
                     "VersionDetail=''\nSchemeLogin=%1\nSchemePassword=%3\nProgName=QRV\n"
                     "IsNeedVerify=0\n%4%2\n")
          .arg(Owner, QUuid::createUuid().toString(QUuid::Id128), SchemePassword, kPasswordKey)
          .toUtf8());
  file.close();
  // An old Package is removed first, so a file left over cannot pass for make-package's output.
  QFile::remove(Package);
  QProcess make;
  // Channels are merged so readAll returns standard output and error together.
  make.setProcessChannelMode(QProcess::MergedChannels);
  make.start(testenv::SourceDir() + QStringLiteral("/scripts/make-package"),
             {QStringLiteral("--build"),
              QFileInfo(Program).absoluteDir().absoluteFilePath(QStringLiteral("../..")), Items,
              params, Package});
  TExecuteRun run;
  run.Finished = make.waitForFinished(TimeoutMs);
  EXPECT_TRUE(run.Finished) << "make-package did not end";
  run.ExitCode = make.exitStatus() == QProcess::NormalExit ? make.exitCode() : -1;
  run.Output = make.readAll();
  return run;
}

void MakeTestPackage(const QString &Program, const QString &Items, const QString &Owner,
                     const QString &Package, int TimeoutMs, const QString &SchemePassword) {
  const TExecuteRun make =
      RunMakePackage(Program, Items, Owner, Package, TimeoutMs, SchemePassword);
  EXPECT_EQ(make.ExitCode, 0) << make.Output.toStdString();
}

QString MakeUncheckedTestPackage(const QString &Program, const QString &Items, const QString &Owner,
                                 const QString &Package, int TimeoutMs) {
  const TExecuteRun make = RunMakePackage(Program, Items, Owner, Package, TimeoutMs);
  // An empty string means make-package accepted Items.
  if (make.ExitCode == 0)
    return QString();
  EXPECT_FALSE(QFileInfo::exists(Package)) << "a refused package was left";
  // A package of the manifest alone, which make-package takes.
  QTemporaryDir manifestOnly;
  EXPECT_TRUE(QFile::copy(QDir(Items).filePath(QStringLiteral("Init.ini")),
                          manifestOnly.filePath(QStringLiteral("Init.ini"))));
  MakeTestPackage(Program, manifestOnly.path(), Owner, Package, TimeoutMs);
  QString password;
  QFile params(paramsBeside(Package));
  EXPECT_TRUE(params.open(QIODevice::ReadOnly));
  // The last PackagePassword line in params.ini wins. The password is reused so the replacement
  // archive opens like the package's own.
  for (const QString &line : QString::fromUtf8(params.readAll()).split(QLatin1Char('\n')))
    if (line.startsWith(kPasswordKey))
      password = line.mid(kPasswordKey.size());
  // The archive of Items as it stands, in place of the package's own.
  QTemporaryDir work;
  const QString archive = work.filePath(QStringLiteral("patch.pdt"));
  BuildPatchArchive(Items, archive, password);
  const TResourceTable table(Package);
  TResourceSet set;
  // Every resource but PATCH is copied from the manifest-only package. PATCH is then taken from
  // the new archive file, and the strings and version are kept.
  for (const QString &name : table.RCDataNames())
    if (name != QLatin1String("PATCH"))
      set.RCData.insert(name, table.RCData(name));
  set.RCDataFiles.insert(QStringLiteral("PATCH"), archive);
  set.Strings = table.Strings();
  set.Version = table.Version();
  const QString unchecked = work.filePath(QStringLiteral("package"));
  // Package is the source here, so the result goes to a temporary file that then replaces Package.
  WriteResourcesToExecutable(Package, unchecked, set);
  EXPECT_TRUE(QFile::remove(Package));
  EXPECT_TRUE(QFile::copy(unchecked, Package));
  // The permissions are set to owner read, write and execute so the copied file can be run.
  EXPECT_TRUE(QFile::setPermissions(Package, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner));
  return QString::fromUtf8(make.Output);
}
