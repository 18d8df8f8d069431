/*
 * Restores a database from a backup archive in two calls. IsPrepare checks the archive, reads its
 * description into a static database description, compares that with the installed server (live,
 * or a fixed XE layout when no connection is possible), picks an implementation and plans which
 * archive member goes to which file. IsExecute then tests the archive, writes a journal, stops the
 * service, unpacks the planned members through a staged commit, and restarts and tests the
 * database. TcSimpleDBRestoreImp puts files back at their old paths. TcDBRestoreImp moves them and
 * renames them in the database with an SQL*Plus script. TTargetFilesBackup keeps copies of the
 * live files when restoring without a connection, so a database that fails to answer can be put
 * back.
 */
#include "backup/cDBRestore.h"

#include "backup/BackupUnZip.h"
#include "backup/RestoreRecovery.h"
#include "backup/cMoveScriptGenerator.h"
#include "platform/ArchiveMemberName.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "shared/util/Rnd32.h"
#include "shared/util/libFSUtils.h"
#include "shared/util/uOracleDOA.h"
#include "shared/util/uUtilites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

namespace {

const QString CrLf = QStringLiteral("\r\n");
// Appended to a drive root to form an XE server home, and searched for in ServerPath to find that
// root.
const QString XEServerSuffix = QStringLiteral("/oraclexe/app/oracle/product/10.2.0/server");
// The member that holds the archive's description; FindDescriptionMember also accepts any other
// ".inf" member.
const QString DescriptionName = QStringLiteral("backup.inf");

// The value of the name's line in a "NAME=VALUE" list (empty when it has none).
QString valueOfName(const QStringList &list, const QString &name) {
  const int i = IndexOfName(list, name);
  // Takes everything after the first "=", so "USERS.DBF=/data/USERS.DBF" gives "/data/USERS.DBF".
  return i < 0 ? QString() : list[i].mid(list[i].indexOf(QLatin1Char('=')) + 1);
}

// The Boolean reading of the class library: "0" and numbers are numbers, "True"/"False" words;
// anything else gives the default.
bool strToBoolDef(const QString &text, bool def) {
  bool ok = false;
  // For example, "-1" and "2" read as numbers and give true, "0" gives false, and "yes" gives the
  // default.
  const long long n = text.trimmed().toLongLong(&ok);
  if (ok)
    return n != 0;
  if (SameName(text.trimmed(), QStringLiteral("True")))
    return true;
  if (SameName(text.trimmed(), QStringLiteral("False")))
    return false;
  return def;
}

// The description's lists of files, sections "0" to "4" (the file group) of NAME=FOLDER lines,
// in the description's order. A file is one member of the archive by its name: one listed in two
// groups would be written twice, so it is refused (EBadArchivIniFile).
TDBFileMap fileMapOf(const TIniFile &description) {
  TDBFileMap map;
  // Groups are read in order, so data files come first in the map and parameter files last.
  for (int group = fgDataFile; group <= fgParamFile; ++group) {
    const QString section = QString::number(group);
    for (const QString &name : description.ReadSection(section)) {
      for (const TDBFile &listed : map)
        if (SameName(listed.Name, name))
          throw EBadArchivIniFile(
              QStringLiteral("Опис архіву називає файл %1 двічі: у секціях [%2] і [%3]; архів "
                             "не відновлюється.")
                  .arg(name)
                  .arg(listed.Group)
                  .arg(group));
      // Older backups end the folder of a parameter file with a "/".
      map.append({name, PlainFolder(description.ReadString(section, name, QString())), group});
    }
  }
  return map;
}

// The instance home of an Express Edition path: what precedes "/oraclexe/"; "/" otherwise.
QString xeDriveOf(const QString &path) {
  const int at = path.indexOf(QStringLiteral("/oraclexe/"), 0, Qt::CaseInsensitive);
  // The match must start after position 0. "/mnt/x/oraclexe/app" gives "/mnt/x", while
  // "/oraclexe/app" (match at 0) or a path without "/oraclexe/" gives "/".
  if (at > 0)
    return path.left(at);
  return QStringLiteral("/");
}

// A new private file in the TEMP folder named by the pattern with a number; its path.
QString createPrivateTempFile(const QString &pattern, const QByteArray &content) {
  const QString dir = GetTempDir(true);
  // A random number names each attempt. NewOnly refuses a file that already exists, so an existing
  // file is never reused or overwritten; after 100 taken names the function gives up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path =
        dir + pattern.arg(QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max()));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      continue;
    // The permissions are set before the content is written, so the finished file is readable and
    // writable by the owner only.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write removes the partial file and ends the attempts, which falls through to the
    // exception below.
    if (f.write(content) != content.size()) {
      f.close();
      QFile::remove(path);
      break;
    }
    return path;
  }
  throw EFileError(QStringLiteral("Не вдалося створити тимчасовий файл у папці %1").arg(dir));
}

// Copies src over dst (dst replaced whole, or kept as it was), private to the owner; False when it
// could not.
bool copyOver(const QString &src, const QString &dst) {
  // A missing source returns false before dst is touched, so dst keeps what it had.
  if (!QFileInfo(src).isFile())
    return false;
  try {
    CopyFileReplacing(src, dst, 0600);
    return true;
  } catch (const EFileError &) {
    return false; // the callers say what a missing copy means
  }
}

// Two planned members meant for one database file (two members of one name, or a description
// that lists a file twice): the restore would write one over the other, so it is refused before
// the service is touched. Names are compared as the restore compares them, without regard to case.
void checkOneMemberPerFile(const QMap<int, QString> &Plan, TVCLUnZip *Zip) {
  QMap<QString, int> byTarget;
  for (auto it = Plan.cbegin(); it != Plan.cend(); ++it) {
    // Targets are upper-cased before comparing. If members 3 and 7 both map to "/data/users.dbf",
    // the exception names both members and the target.
    const QString key = it.value().toUpper();
    const auto first = byTarget.constFind(key);
    if (first != byTarget.cend())
      throw EBadBackupStructure(
          QStringLiteral("Файли архіву \"%1\" і \"%2\" мали б потрапити до одного файлу "
                         "бази даних \"%3\"")
              .arg(Zip->FullName(first.value()), Zip->FullName(it.key()), it.value()));
    byTarget.insert(key, it.key());
  }
}

} // namespace

// ---- TcFileIterator ----

void TcFileIterator::First() {
  // FIndex ranges from -1 (before the first entry) to the list size (past the last). First and
  // Last do nothing on an empty list.
  if (!FList.isEmpty())
    FIndex = 0;
}

void TcFileIterator::Last() {
  if (!FList.isEmpty())
    FIndex = static_cast<int>(FList.size()) - 1;
}

void TcFileIterator::Next() {
  // Next stops one past the last entry, which is what IsEof reports.
  if (!FList.isEmpty())
    FIndex = std::min(static_cast<int>(FList.size()), FIndex + 1);
}

void TcFileIterator::Prev() {
  if (!FList.isEmpty())
    FIndex = std::max(-1, FIndex - 1);
}

bool TcFileIterator::IsEof() { return FIndex >= FList.size(); }

bool TcFileIterator::IsEmpty() { return FList.isEmpty(); }

// An index outside the list is first moved to the nearest end, so after Prev past the start
// GetCurrent returns the first entry.
QString TcFileIterator::GetCurrent() {
  if (FList.isEmpty())
    return QString();
  if (FIndex < 0)
    First();
  else if (FIndex >= FList.size())
    Last();
  return FList[FIndex];
}

// Paths are built as the folder plus the name. For each mask the folder's entries are filtered by
// MatchesFileMask and appended. A folder that does not exist leaves the list empty.
void TcFileIterator::Fill(const QString &Folder, const QStringList &Masks, bool Recursive) {
  FList.clear();
  const QDir dir(Folder);
  if (!dir.exists())
    return;
  const QString prefix = WithSlash(Folder);
  for (const QString &mask : Masks) {
    const QStringList names = dir.entryList(
        {QStringLiteral("*")},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList matched;
    for (const QString &name : names)
      if (MatchesFileMask(name, mask))
        matched.append(name);
    if (matched.isEmpty())
      break;
    for (const QString &name : matched)
      FList.append(prefix + name);
  }
  // Subfolders are searched after this folder's own matches and in name order. Symbolic links to
  // folders are not followed, so a link loop cannot recurse forever.
  if (Recursive) {
    const QStringList subdirs = dir.entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &sub : subdirs) {
      TcFileIterator inner;
      inner.Fill(prefix + sub, Masks, true);
      FList.append(inner.FList);
    }
  }
}

// ---- TcSimpleDBRestoreImp ----

TcSimpleDBRestoreImp::TcSimpleDBRestoreImp(TcDBRestore *Owner) : FOwner(Owner) {
  // Every method reaches the archive, the descriptions and the progress display through the owner.
  TOVEK_ASSERT(Owner, QStringLiteral("Розробнику. TcSimpleDBRestoreImp: не вказано власника"));
}

void TcSimpleDBRestoreImp::SetUnzipOptions() {
  TVCLUnZip *zip = FOwner->Zip();
  // The planned members only: never the description, which belongs to no database folder, nor
  // anything the description does not list.
  zip->SetDoAll(false);
  zip->ClearSelected();
  for (auto it = FPlan.cbegin(); it != FPlan.cend(); ++it)
    zip->SetSelected(it.key(), true);
  zip->SetOverwriteAlways(true);
  zip->SetRecreateDirs(true);
}

// Every member is checked, not only the planned ones, so one bad name refuses the whole archive
// before anything is planned or written.
void TcSimpleDBRestoreImp::CheckMemberNames() {
  TVCLUnZip *zip = FOwner->Zip();
  for (int i = 0; i < zip->Count(); ++i)
    if (!IsSafeMemberName(zip->FullName(i)))
      throw EBadBackupStructure(
          QStringLiteral("Архів містить файл з недопустимою назвою \"%1\"").arg(zip->FullName(i)));
}

// Each planned target is the archive's destination root plus the member's stored path.
// PrepareSteps sets that root before calling this method. A member is planned only if the
// description lists it and the live server has the same path.
void TcSimpleDBRestoreImp::PlanRestore() {
  CheckMemberNames();
  FPlan.clear();
  TVCLUnZip *zip = FOwner->Zip();
  const QStringList &listed = FOwner->DBInfo()->FilePaths;
  const QStringList &live = FOwner->CurrentInfo()->FilePaths;
  const QString root = WithSlash(zip->DestDir());
  for (int i = 0; i < zip->Count(); ++i) {
    const QString name = zip->FullName(i);
    const QString target = root + name;
    // Folder entries end with "/" and are never planned.
    if (name.endsWith(QLatin1Char('/')) || !listed.contains(target))
      continue; // not a database file of the archive: left in it
    if (!live.contains(target))
      throw EBadBackupStructure(
          QStringLiteral("Файл архіву \"%1\" не є файлом бази даних цього сервера").arg(name));
    // The plan maps member index to target path; SetUnzipOptions selects exactly these indexes.
    FPlan.insert(i, target);
  }
  checkOneMemberPerFile(FPlan, zip);
}

// Called once per staged unpacking, in both the failed and the successful case. It switches
// staging off and either discards or commits the staged files. It returns true only after a
// successful commit.
bool TcSimpleDBRestoreImp::FinishStaged(bool Unpacked) {
  TVCLUnZip *zip = FOwner->Zip();
  zip->SetStaged(false);
  if (!Unpacked) {
    zip->DiscardStaged();
    // A user's cancel is told by the owner; anything else is told here, with its reason.
    if (!FOwner->Progress()->IsCanceled())
      FOwner->Params()->ShowError(
          QStringLiteral("Не вдалося розархівувати резервну копію; файли бази даних залишились "
                         "без змін.") +
          (zip->ErrorText().isEmpty() ? QString() : CrLf + zip->ErrorText()));
    return false;
  }
  // The commit is the step that replaces the live files. If it fails, the unpacking is reported as
  // failed even though every member was unpacked.
  if (!zip->CommitStaged()) {
    FOwner->Params()->ShowError(QStringLiteral("Не вдалося розархівувати резервну копію.") + CrLf +
                                zip->ErrorText());
    return false;
  }
  return true;
}

// Stage numbers follow SetStage: 0 initialisation, 2 archive check (5 to 25%), 1 unpacking (25 to
// 95%), 4 restart (95%). For example, stage 1 at 50% gives 25 + 35 = 60.
int TcSimpleDBRestoreImp::GetTotalProgress(int Stage, int Percent) {
  switch (Stage) {
  case 0:
    return 0;
  case 2:
    return 5 + Percent * 20 / 100;
  case 1:
    return 25 + Percent * 70 / 100;
  case 4:
    return 95;
  default:
    TOVEK_ASSERT(false,
                 QStringLiteral("Розробнику, не додали етап виконання, який не враховується\r\n"));
  }
  return 0;
}

int TcSimpleDBRestoreImp::GetStageProgress(int Stage, int Percent) { return Percent; }

bool TcSimpleDBRestoreImp::Restore() {
  TVCLUnZip *zip = FOwner->Zip();
  // Members are unpacked into staging, and the live files are replaced only by the commit in
  // FinishStaged.
  zip->SetStaged(true);
  int written = 0;
  try {
    written = zip->UnZip();
  } catch (...) {
    FinishStaged(false);
    throw;
  }
  // A cancelled unpacking (by the user or because the archive proved damaged), or one that
  // missed a file, is no restore: none of its files is put in place.
  if (!FinishStaged(!FPlan.isEmpty() && written == FPlan.size() && !zip->Cancelled()))
    return false;
  QStringList names;
  QString dataFolder;
  // Only ".DBF" targets count. The folder of the first one is the one cleaned below.
  for (auto it = FPlan.cbegin(); it != FPlan.cend(); ++it) {
    const QString name = FileNameOf(it.value());
    if (!name.endsWith(QStringLiteral(".DBF"), Qt::CaseInsensitive))
      continue;
    if (names.isEmpty())
      dataFolder = FolderOf(it.value());
    names.append(name);
  }
  if (names.isEmpty())
    return true; // no data files: nothing can be left over among them
  TOVEK_ASSERT(QDir(dataFolder).exists(),
               QStringLiteral("Розробнику. Папка файлів бази даних не існує: ") + dataFolder);
  // Any ".dbf" file in that folder that the plan does not name is removed. For example, with
  // SYSTEM.DBF and USERS.DBF planned, a leftover OLD.DBF in the folder is deleted.
  TcFileIterator files;
  files.Fill(dataFolder, {QStringLiteral("*.dbf")}, false);
  for (files.First(); !files.IsEmpty() && !files.IsEof(); files.Next()) {
    const QString path = files.GetCurrent();
    bool known = false;
    for (const QString &n : names)
      known = known || SameName(n, FileNameOf(path));
    if (!known)
      QFile::remove(path); // a file that cannot be deleted only wastes space
  }
  return true;
}

bool TcSimpleDBRestoreImp::AfterRestore() { return true; }

bool TcSimpleDBRestoreImp::CanRestore() { return true; }

// ---- TcDBRestoreImp ----

TcDBRestoreImp::TcDBRestoreImp(TcDBRestore *Owner)
    : TcSimpleDBRestoreImp(Owner), FExclusionMasks({QStringLiteral("PWD*.ORA")}) {}

// RecreateDirs is off because Restore sets each member's destination folder itself.
void TcDBRestoreImp::SetUnzipOptions() {
  TcSimpleDBRestoreImp::SetUnzipOptions();
  TVCLUnZip *zip = FOwner->Zip();
  zip->SetDoAll(false);
  zip->SetOverwriteAlways(true);
  zip->SetRecreateDirs(false);
}

int TcDBRestoreImp::GetTotalProgress(int Stage, int Percent) {
  if (Stage != 1)
    return TcSimpleDBRestoreImp::GetTotalProgress(Stage, Percent);
  // FDone and FTotal are in kilobytes. For example, FTotal 1000 and FDone 400 give 40%, then 25 +
  // 28 = 53.
  const qint64 completed = FTotal > 0 ? FDone * 100 / FTotal : 0;
  return static_cast<int>(25 + completed * 70 / 100);
}

int TcDBRestoreImp::GetStageProgress(int Stage, int Percent) {
  if (Stage != 1)
    return TcSimpleDBRestoreImp::GetStageProgress(Stage, Percent);
  if (FTotal <= 0)
    return 0;
  // The member in progress adds its share. For example, FTotal 1000, FDone 400, FCurrent 200 and
  // Percent 50 give 40 + 10 = 50.
  return static_cast<int>(FDone * 100 / FTotal + Percent * FCurrent / FTotal);
}

void TcDBRestoreImp::PlanRestore() {
  CheckMemberNames();
  FPlan.clear();
  TVCLUnZip *zip = FOwner->Zip();
  QStringList targets;
  TOVEK_ASSERT(FOwner->Generator(),
               QStringLiteral("Розробнику. TcDBRestoreImp.Restore: немає генератора скриптів"));
  // Targets come as NAME=PATH lines, one per file the rename script handles.
  FOwner->Generator()->GetLocations(&targets);
  const QString spFile = FileNameOf(FOwner->CurrentInfo()->GetSpFileName());
  const QString initFile = FileNameOf(FOwner->CurrentInfo()->GetInitFileName());

  // A member named "VYR_..." without a target means the generator and the archive disagree. This
  // is raised as a program fault before anything is planned.
  for (int i = 0; i < zip->Count(); ++i) {
    const QString name = zip->Filename(i);
    if (IndexOfName(targets, name) < 0 &&
        name.left(4).compare(QStringLiteral("VYR_"), Qt::CaseInsensitive) == 0)
      throw EBadBackupStructure(QStringLiteral("Розробнику: файл ") + name + CrLf +
                                QStringLiteral(" не входить в перелік файлів відновлення, хоча "
                                               "є архиві"));
  }

  // Files go only into the folders of the server's own database files.
  QSet<QString> liveFolders;
  for (const QString &path : FOwner->CurrentInfo()->FilePaths)
    liveFolders.insert(FolderOf(path));
  // The description's paths are compared as drive root plus the member's stored path.
  const QString root = WithSlash(ExtractFileDrive(FOwner->ServerPath()));
  const QStringList &listed = FOwner->DBInfo()->FilePaths;
  for (int i = 0; i < zip->Count(); ++i) {
    const QString name = zip->Filename(i);
    // Skipped members: nameless ones, those without a target, the description, the server and text
    // parameter files, and anything the description does not list.
    if (name.isEmpty() || IndexOfName(targets, name) < 0 || SameName(name, DescriptionName) ||
        (!spFile.isEmpty() && SameName(name, spFile)) || SameName(name, initFile) ||
        !listed.contains(root + zip->FullName(i)))
      continue;
    const QString target = valueOfName(targets, name);
    const QString folder = FolderOf(target);
    if (!liveFolders.contains(folder))
      throw EBadBackupStructure(QStringLiteral("Файл архіву \"%1\" мав би потрапити до папки "
                                               "\"%2\", яка не належить базі даних цього сервера")
                                    .arg(zip->FullName(i), folder));
    // The target keeps the member's own name in the target's folder. For example, member USERS.DBF
    // with target "/new/USERS.DBF" becomes "/new/USERS.DBF".
    FPlan.insert(i, folder + name);
  }
  checkOneMemberPerFile(FPlan, zip);
}

bool TcDBRestoreImp::Restore() {
  TVCLUnZip *zip = FOwner->Zip();
  zip->OnTotalPercentDone = [this](int percent) { FOwner->DoArchiveProgress(percent); };
  zip->ClearSelected();
  FTotal = FDone = FCurrent = 0;
  FDeferred.clear();
  // The total counts every member, planned or not, so a plan that skips members finishes short of
  // 100%.
  for (int i = 0; i < zip->Count(); ++i)
    FTotal += BytesToKBytes(static_cast<uint32_t>(zip->UnCompressedSize(i)));
  // Asked before anything is written: a control file the archive lacks ends the restore here.
  QStringList extra;
  FOwner->Generator()->GetExtraLiveFiles(&extra);

  bool unpacked = !FPlan.isEmpty();
  zip->SetStaged(true);
  try {
    // Each planned member is unpacked alone into its own folder. The loop stops at the first
    // member that writes nothing or is cancelled. FDone still advances for deferred members.
    for (auto it = FPlan.cbegin(); it != FPlan.cend() && unpacked; ++it) {
      const int i = it.key();
      const QString name = zip->Filename(i);
      FCurrent = BytesToKBytes(static_cast<uint32_t>(zip->UnCompressedSize(i)));
      const QString folder = FolderOf(it.value());
      zip->ClearSelected();
      zip->SetSelected(i, true);
      zip->SetDestDir(folder);
      bool excluded = false;
      for (const QString &mask : FExclusionMasks)
        excluded = excluded || MatchesFileMask(name.toUpper(), mask);
      // A member matching the masks (the password file) is not written now. AfterRestore unpacks
      // it from FDeferred.
      if (excluded)
        FDeferred.append({i, folder});
      else if (zip->UnZip() == 0 || zip->Cancelled())
        unpacked = false;
      FDone += FCurrent;
    }
  } catch (...) {
    FinishStaged(false);
    throw;
  }
  if (!FinishStaged(unpacked))
    return false;
  // Files the generator named as extra live files are deleted only after the commit succeeded.
  for (const QString &path : extra)
    QFile::remove(path); // a leftover that cannot be deleted is not used by the database
  FDone = FCurrent = 0;
  return true;
}

QString TcDBRestoreImp::ComposeScript(const QStringList &Renames, bool WithPassword) {
  // With a password, SQL*Plus prompts for the sys password and reads it from the input set in
  // AfterRestore. Without one, it logs on through the operating system. The script mounts the
  // database, applies the rename lines and restarts the database.
  QString text = (WithPassword ? QStringLiteral("connect sys as sysdba")
                               : QStringLiteral("connect / as sysdba")) +
                 CrLf;
  for (const char *line : {"shutdown immediate", "startup nomount", "set serveroutput on",
                           "alter database mount", "/", ""})
    text += QString::fromLatin1(line) + CrLf;
  for (const QString &r : Renames)
    text += r + CrLf;
  text += CrLf;
  text += QStringLiteral("shutdown immediate\r\nstartup\r\nexit\r\n/\r\n");
  return text;
}

bool TcDBRestoreImp::AfterRestore() {
  IApplicationParams *params = FOwner->Params();
  // The rename script needs a running server, so a failed start ends the step before anything
  // else.
  if (!FOwner->StartServer()) {
    params->ShowError(
        QStringLiteral("Непередбачуваний збій відновлення. Перевірте налаштування серверу."));
    return false;
  }
  TOVEK_ASSERT(FOwner->Generator() && FOwner->Generator()->HasScript(),
               QStringLiteral("Розробнику. TcDBRestoreImp.AfterRestore: немає скрипту"));
  if (!FOwner->IsSqlPlusAvailable()) {
    params->ShowError(QStringLiteral("Не вдалося запустити програму %1").arg(SqlPlusProgram()));
    return false;
  }
  QStringList renames;
  FOwner->Generator()->GetScript(&renames);
  const QString password = FOwner->SysPassword();
  // The script goes into an owner-only temporary file, and the scope guard deletes it on every
  // exit from here, including exceptions.
  const QString scriptPath = createPrivateTempFile(
      QStringLiteral("script_%1.sql"), ComposeScript(renames, !password.isEmpty()).toUtf8());
  const auto cleanup = qScopeGuard([&scriptPath] { QFile::remove(scriptPath); });

  TChildProcess tool({SqlPlusProgram(), QStringLiteral("/nolog"), QLatin1Char('@') + scriptPath});
  // The child gets a fresh environment holding the instance name and home of the live server.
  QProcessEnvironment env;
  env.insert(QStringLiteral("ORACLE_SID"), FOwner->CurrentInfo()->SID);
  env.insert(QStringLiteral("ORACLE_HOME"), FOwner->CurrentInfo()->OracleHome);
  tool.SetEnvironment(env);
  tool.SetCaptureOutput(true);
  if (!password.isEmpty())
    tool.SetInput(password.toUtf8() + '\n');
  bool result = false;
  QByteArray output;
  if (tool.Start()) {
    // Output is drained every 50 ms while waiting, and events are processed so the interface stays
    // responsive.
    while (!tool.WaitFor(50)) {
      output += tool.ReadOutput();
      QCoreApplication::processEvents();
    }
    output += tool.ReadOutput();
    // Only exit code 0 counts as success. The captured output, or the start error, goes to the log
    // on failure.
    result = tool.ExitCode() == 0;
  } else {
    output = tool.ErrorText().toUtf8();
  }
  if (!result) {
    params->AddLog(QString::fromUtf8(output));
    params->ShowError(QStringLiteral("Скрипт перейменування файлів бази даних завершився з "
                                     "помилками"));
  }

  // The password file goes in only now: the rename script logged on with the server's own.
  FExclusionMasks.clear();
  TVCLUnZip *zip = FOwner->Zip();
  // The deferred members are unpacked even when the script failed. Each must write exactly one
  // file, or the result becomes false.
  for (const TDeferredMember &member : FDeferred) {
    zip->ClearSelected();
    zip->SetSelected(member.Index, true);
    zip->SetDestDir(member.Folder);
    if (zip->UnZip() != 1) {
      params->ShowError(
          QStringLiteral("Не вдалося розпакувати файл %1").arg(zip->FullName(member.Index)));
      result = false;
    }
  }
  return result;
}

// ---- TTargetFilesBackup ----

TTargetFilesBackup::TTargetFilesBackup(TcParentDBInformation *Current, IShowProgress *Progress)
    : FCurrent(Current), FProgress(Progress) {
  // Copies are planned for the init, password and server parameter files and for every database
  // file of the current installation.
  TOVEK_ASSERT(Current && Progress,
               QStringLiteral("Розробнику. TTargetFilesBackup: не вказано параметри"));
  Add(Current->GetInitFileName());
  Add(Current->GetPwdFileName());
  Add(Current->GetSpFileName());
  for (const QString &path : Current->FilePaths)
    Add(path);
}

void TTargetFilesBackup::Add(const QString &LivePath) {
  QString random;
  // Each live file gets its own random 12-character ".tmp" name in the temporary folder.
  GetRandomString(12, random);
  FEntries.append({GetTempDir(true) + random + QStringLiteral(".tmp"), LivePath});
}

void TTargetFilesBackup::SaveFiles() {
  FProgress->SetDetailTitle(QStringLiteral("Збереження резервної копії"));
  FProgress->SetDetailProgress(0, static_cast<int>(FEntries.size()), 0);
  for (int i = 0; i < FEntries.size(); ++i) {
    FProgress->SetDetailPosition(i);
    // Copies are made from live file to temporary copy.
    copyOver(FEntries[i].Live, FEntries[i].Copy); // a file that is not there has nothing to keep
  }
  FProgress->SetDetailPosition(static_cast<int>(FEntries.size()));
}

void TTargetFilesBackup::RestoreFiles() {
  FProgress->SetDetailTitle(QStringLiteral("Відновлення резервної копії початкового стану"));
  FProgress->SetDetailProgress(0, static_cast<int>(FEntries.size()), 0);
  for (int i = 0; i < FEntries.size(); ++i) {
    // Only a file that was saved replaces its live one; the rest stays as the restore left it.
    copyOver(FEntries[i].Copy, FEntries[i].Live);
    FProgress->SetDetailPosition(i);
  }
  FProgress->SetDetailPosition(static_cast<int>(FEntries.size()));
  // Once restored, the copies are no longer needed.
  DeleteCopies();
}

void TTargetFilesBackup::DeleteCopies() {
  for (const TSavedFile &entry : FEntries)
    QFile::remove(entry.Copy); // a copy already gone is fine
}

// ---- TcDBRestore ----

TcDBRestore::TcDBRestore(IShowProgress *Progress, std::shared_ptr<IManageBaseConnect> Connect,
                         IApplicationParams *Params,
                         std::shared_ptr<IStartupRequestController> Controller)
    : TcBaseBackupRestore(Progress, std::move(Connect), Params, std::move(Controller)) {}

TcDBRestore::~TcDBRestore() = default;

bool TcDBRestore::CheckArchivName(const QString &Name) { return QFileInfo::exists(Name); }

QString TcDBRestore::GetArchivFileName(int Index) {
  TOVEK_ASSERT(FZip && Index >= 0 && Index < FZip->Count(),
               QStringLiteral("Розробнику. TcDBRestore.GetArchivFileName: індекс %1").arg(Index));
  // Indexes run from 0 to Count-1 of the opened archive.
  return FZip->Filename(Index);
}

int TcDBRestore::GetTotalPosition(int Stage, int Percent) {
  TOVEK_ASSERT(FImp, QStringLiteral("Розробнику. TcDBRestore: немає об'екту відновлення"));
  return FImp->GetTotalProgress(Stage, Percent);
}

int TcDBRestore::GetDetailPosition(int Stage, int Percent) {
  TOVEK_ASSERT(FImp, QStringLiteral("Розробнику. TcDBRestore: немає об'екту відновлення"));
  return FImp->GetStageProgress(Stage, Percent);
}

void TcDBRestore::AbortArchiving() {
  // The archive is marked invalid first, so a check or unpacking that stops on the cancel is not
  // taken as success.
  SetArchiveValid(false);
  if (FZip)
    FZip->CancelTheOperation();
}

bool TcDBRestore::CheckArchive() {
  // Every member is tested whatever is selected. The guard puts the previous DoAll setting back
  // even if testing throws.
  const bool doAll = FZip->DoAll();
  FZip->SetDoAll(true);
  const auto back = qScopeGuard([this, doAll] { FZip->SetDoAll(doAll); });
  return FZip->TestAll();
}

QString TcDBRestore::SysPassword() const {
  // The environment variable wins over the registry. An empty result makes the rename script log
  // on through the operating system.
  const QString fromEnv = qEnvironmentVariable("TOVEK_SYS_PASSWORD");
  if (!fromEnv.isEmpty())
    return fromEnv;
  TRegistry reg(HKEY::HKEY_LOCAL_MACHINE);
  // The registry path is given a leading backslash if it lacks one.
  const QString key = FServerRegKey.startsWith(QLatin1Char('\\'))
                          ? FServerRegKey
                          : QStringLiteral("\\") + FServerRegKey;
  if (!FServerRegKey.isEmpty() && reg.OpenKeyReadOnly(key) &&
      reg.ValueExists(QStringLiteral("SysPassword")))
    return reg.ReadString(QStringLiteral("SysPassword"));
  return QString();
}

TDBFileMap TcDBRestore::XEFileMap(const QString &Drive) {
  TOVEK_ASSERT(!Drive.isEmpty(), QStringLiteral("Розробнику. Не вказано диск сервера"));
  // Trailing "/" are dropped. For example, "/mnt/x//" becomes "/mnt/x", and "/" becomes empty so
  // the paths start with "/oraclexe".
  QString root = Drive;
  while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
    root.chop(1);
  if (root == QLatin1String("/"))
    root.clear();
  const QString data = root + QStringLiteral("/oraclexe/oradata/XE");
  const QString log =
      root + QStringLiteral("/oraclexe/app/oracle/flash_recovery_area/XE/onlinelog");
  const QString server = root + XEServerSuffix;
  return {{QStringLiteral("SYSTEM.DBF"), data, fgDataFile},
          {QStringLiteral("UNDO.DBF"), data, fgDataFile},
          {QStringLiteral("SYSAUX.DBF"), data, fgDataFile},
          {QStringLiteral("USERS.DBF"), data, fgDataFile},
          {QStringLiteral("VYR_BLOB_01.DBF"), data, fgDataFile},
          {QStringLiteral("VYR_DICT_01.DBF"), data, fgDataFile},
          {QStringLiteral("VYR_INDEX_01.DBF"), data, fgDataFile},
          {QStringLiteral("VYR_WORK_01.DBF"), data, fgDataFile},
          {QStringLiteral("VYR_LOG_01.DBF"), data, fgDataFile},
          {QStringLiteral("O1_MF_2_2MRW5D89_.LOG"), log, fgRedoLog},
          {QStringLiteral("O1_MF_1_2MRW5C6T_.LOG"), log, fgRedoLog},
          {QStringLiteral("CONTROL.DBF"), data, fgControlFile},
          {QStringLiteral("TEMP.DBF"), data, fgTempFile},
          {QStringLiteral("initXE.ora"), server + QStringLiteral("/database"), fgParamFile},
          {QStringLiteral("PWDXE.ora"), server + QStringLiteral("/database"), fgParamFile},
          {QStringLiteral("spfileXE.ora"), server + QStringLiteral("/dbs"), fgParamFile}};
}

void TcDBRestore::InstanceDBRestoreImplementator() {
  // The mode comes from CheckArchiveAgainstServer, so this must run after that check.
  switch (FRestoreMode) {
  case rmSamePaths:
    FImp = std::make_unique<TcSimpleDBRestoreImp>(this);
    break;
  case rmMovedFiles:
    FImp = std::make_unique<TcDBRestoreImp>(this);
    break;
  default:
    TOVEK_ASSERT(false, QStringLiteral("Розробнику. TcDBRestore.InstanceDBRestoreImplementator: "
                                       "\r\nнедопустимий режим для створення об'екту відновлення"));
  }
}

int TcDBRestore::FindDescriptionMember() const {
  int found = -1;
  // Exactly one member must be the description, counting backup.inf or any other ".inf". Finding
  // none or two throws.
  for (int i = 0; i < FZip->Count(); ++i) {
    const QString name = FZip->Filename(i);
    if (!SameName(name, DescriptionName) &&
        !name.endsWith(QStringLiteral(".inf"), Qt::CaseInsensitive))
      continue;
    if (found >= 0)
      throw EBadBackupStructure(
          QStringLiteral("Разработчику. Архив включает несколько файлов .inf"));
    found = i;
  }
  if (found < 0)
    throw EBadBackupStructure(QStringLiteral("Разработчику. Архив не содержит файла .inf"));
  return found;
}

bool TcDBRestore::ReadDescription() {
  TOVEK_ASSERT(!ArchiveName().isEmpty(),
               QStringLiteral("Розробнику. TcDBRestore: не вказано назву архіву"));
  // The map is cleared first, so a failed read leaves no file list from an earlier archive.
  FFileMap.clear();
  try {
    FZip->SetDoAll(false);
    // Only the description member is unpacked, into memory. The whole-archive flag is switched off
    // so nothing else is extracted.
    const QByteArray bytes = FZip->UnZipToBuffer(FindDescriptionMember());
    TOVEK_ASSERT(!bytes.isEmpty(), QStringLiteral("Розробнику. Файл опису архіву порожній"));
    // The description is read as it was written: a key it holds twice (a line added at its end,
    // a section that lists a file again) leaves no way to tell which line is meant, so it is
    // refused here, before the service is touched. Every line is then seen, a section repeated
    // without repeating a key included.
    const QStringList repeated = TIniFile::RepeatedKeys(bytes);
    if (!repeated.isEmpty())
      throw EBadArchivIniFile(
          QStringLiteral("Опис архіву містить повторні рядки: %1; невідомо, який з них "
                         "правильний, тому архів не відновлюється.")
              .arg(repeated.join(QStringLiteral(", "))));
    // Repeated keys were refused above, so merging repeated sections cannot hide two values for
    // one key.
    const TIniFile description = TIniFile::FromBytes(bytes, TIniFile::TRepeated::Merged);
    const QString info = QStringLiteral("BackUpInfo");
    const auto read = [&description, &info](const QString &key, const QString &def = QString()) {
      return description.ReadString(info, key, def);
    };

    bool ok = false;
    qint64 size = read(QStringLiteral("Size(MByte)")).toLongLong(&ok);
    if (!ok)
      size = 0;
    // A value below -1 is taken as a 32-bit byte count that wrapped negative. For example, -2
    // becomes 4294967294 bytes before conversion to megabytes. A value of -1 is taken as 1.
    if (size < -1)
      size = BytesToMBytesCeil(size + 4294967296LL);
    else if (size == -1)
      size = 1;
    SetSize(static_cast<int>(size));
    SetComment(read(QStringLiteral("Comment")));
    SetDate(read(QStringLiteral("Date")));
    SetTime(read(QStringLiteral("Time")));
    SetVersion(read(QStringLiteral("Version")));
    // The default "-1" reads as a non-zero number, so a description without IsOraXE counts as XE.
    const bool isXE = strToBoolDef(read(QStringLiteral("IsOraXE"), QStringLiteral("-1")), true);
    QString home = read(QStringLiteral("OracleHome"));
    const QString drive = read(QStringLiteral("Drive"));
    // Without a home, an XE archive's home is built from its drive, for example "/mnt/x/" gives
    // "/mnt/x" plus the XE server suffix. Any other archive is refused.
    if (home.isEmpty()) {
      if (isXE && !drive.isEmpty()) {
        QString root = drive;
        while (root.endsWith(QLatin1Char('/')))
          root.chop(1);
        home = root + XEServerSuffix;
      } else {
        throw EBadArchivIniFile(
            QStringLiteral("В архіві відсутні секції \"ORACLE HOME\" та \"Диск архіву\""));
      }
    }
    // XE archives default to instance name "XE"; others must name theirs.
    const QString sid = read(QStringLiteral("OracleSID"), isXE ? QStringLiteral("XE") : QString());
    if (sid.isEmpty())
      throw EBadArchivIniFile(
          QStringLiteral("Невірно сформовані секції файлу налаштування архіву"));
    QString host = read(QStringLiteral("Localhost"));
    if (host.isEmpty())
      host = QStringLiteral("localhost");
    QString version = read(QStringLiteral("OraVersion"));
    if (version.isEmpty())
      version = QStringLiteral("10.0.1");

    FFileMap = fileMapOf(description);
    // An XE archive without file lists is given the fixed XE layout below the drive found in its
    // home.
    if (FFileMap.isEmpty()) {
      if (!isXE)
        throw EBadArchivIniFile(QStringLiteral("В архіві відсутній перелік файлів бази даних"));
      FFileMap = XEFileMap(xeDriveOf(home));
    }
    // The description is stored before the version check, so a refused version still leaves DBInfo
    // set.
    SetDBInfo(std::make_unique<TcStaticDBInformation>(Params(), sid, home, version, host, isXE,
                                                      FFileMap));
    if (!IsArchiveVersionSupported(version, isXE))
      throw EBadArchivIniFile(QStringLiteral("Недопустима версія серверних файлів архіву"));
    return true;
  } catch (const EBadArchivIniFile &e) {
    Params()->ShowError(e.Message());
    return false;
  }
}

bool TcDBRestore::CheckArchiveAgainstServer() {
  bool connected = false;
  try {
    // A connection failure of unknown cause is given one chance through the startup controller
    // before the restore is refused.
    connected = TestConnection();
  } catch (const EUnknownServerConnectError &e) {
    if (!StartupController()->Restart(connected)) {
      Params()->ShowError(QStringLiteral("Відновлення неможливе: база даних не відповідає.") +
                          CrLf + e.Message());
      return false;
    }
  } catch (const ETestConnectException &e) {
    Params()->ShowError(e.Message());
    return false;
  }
  // Without a connection, only an XE archive can be compared, using the fixed XE layout.
  if (!connected && !DBInfo()->IsXE) {
    Params()->ShowError(
        QStringLiteral("Для архіву з серверу, відмінного від Oracle XE, \r\nнемає "
                       "можливості відновити базу, до якої неможливо підключитися"));
    return false;
  }
  if (connected) {
    // Loading the live description logs its session off at the end.
    FCurrentInfo = std::make_unique<TcLiveDBInformation>(Params(), GetSession(true));
  } else {
    // The root is whatever precedes the XE server suffix in the server path. For example,
    // "/mnt/x/oraclexe/app/oracle/product/10.2.0/server" gives "/mnt/x".
    const int at = ServerPath().indexOf(XEServerSuffix, 0, Qt::CaseInsensitive);
    if (at < 0)
      throw EBadBackupStructure(QStringLiteral("Відновлення неможливе - відновлення, без "
                                               "підключення, \r\nможливе лише для серверів XE"));
    const QString root = ServerPath().left(at);
    FCurrentInfo = std::make_unique<TcStaticDBInformation>(
        Params(), QStringLiteral("XE"), root + XEServerSuffix, QStringLiteral("10.0.0.1"),
        GetLocalComputerName(), true, XEFileMap(root.isEmpty() ? QStringLiteral("/") : root));
    // Copies of the live files are kept only in this unconnected case, so a failed restore can put
    // them back.
    FTargetFilesBackup = std::make_unique<TTargetFilesBackup>(FCurrentInfo.get(), Progress());
  }
  FGenerator.reset();
  const uint8_t mode =
      DBInfo()->CheckArchiveAgainstServer(FCurrentInfo.get(), FZip.get(), FGenerator);
  // The numeric answer 0, 1 or 2 is taken directly as the restore mode.
  FRestoreMode = static_cast<TRestoreMode>(mode);
  return mode == rmSamePaths || mode == rmMovedFiles;
}

bool TcDBRestore::IsPrepare(const QString &ArchiveName) {
  const QString failed =
      QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками");
  bool prepared = false;
  // Held from a prepared restore until its end.
  const auto unlockUnlessPrepared = qScopeGuard([this, &prepared] {
    if (!prepared)
      UnlockInstance();
  });
  // Any lock left by an earlier preparation is released before a new one is taken.
  UnlockInstance();
  try {
    prepared = PrepareSteps(ArchiveName);
  } catch (const EAssertionFailed &) {
    // A fault of this program, not of the archive: the application's handler shows it.
    throw;
  } catch (const std::exception &e) {
    // The archive's or the system's reason is told here, once, whichever step raised it; the
    // caller hears a preparation that failed, as after any other failed step.
    Params()->ShowError(ExceptionMessage(e));
    Params()->ShowError(failed);
    return false;
  }
  if (prepared)
    Params()->AddLog(
        QStringLiteral("Підготовка до відновлення з резервної копії успішно завершена"));
  else
    Params()->ShowError(failed);
  return prepared;
}

// The order matters: the archive is checked before the instance is locked, an interrupted restore
// is settled before the files are inspected, and the description is read before it is compared
// with the server.
bool TcDBRestore::PrepareSteps(const QString &ArchiveName) {
  IApplicationParams *params = Params();
  params->AddLog(QStringLiteral("Підготовка до процессу відновлення з резервної копії розпочата"));
  params->AddLog(QStringLiteral("Перевірка коректності імені архіву"));
  if (!QFileInfo(ArchiveName).isFile()) {
    params->ShowError(QStringLiteral("Вказаного файлу не існує"));
    return false;
  }
  params->AddLog(QStringLiteral("Перевірка коректності імені архіву успішно пройдена"));
  SetArchiveName(ArchiveName);
  params->AddLog(QStringLiteral("Перевірка наявності серверу БД"));
  if (!IsServerInstalled()) {
    params->ShowError(QStringLiteral("На даному комп'ютері не встановлений сервер Oracle"));
    return false;
  }
  params->AddLog(QStringLiteral("Сервер знайдено за шляхом: ") + ServerPath());
  // A restore killed while it put its files in place is settled before this one looks at them.
  const QString recovered = RecoverInterruptedRestore(ServerPath());
  if (!recovered.isEmpty())
    params->AddLog(recovered);
  if (!LockInstance())
    return false;
  params->AddLog(QStringLiteral("Ініціалізація архіву"));
  OpenArchive(ArchiveName);
  params->AddLog(QStringLiteral("Ініціалізіція параметрів розархівування"));
  if (!ReadDescription()) {
    params->ShowError(QStringLiteral("Не вдалося завантажити параметри розархівування"));
    return false;
  }
  params->AddLog(QStringLiteral("Ініціалізація параметрів розархівування успішна"));
  if (!CheckArchiveAgainstServer())
    return false;
  InstanceDBRestoreImplementator();
  BadArchiveHandler().SetArchivFileReference(this);
  FZip->OnSkippingFile = [this](int reason, const QString &name) {
    BadArchiveHandler().DoSkippingFile(reason, name);
  };
  FZip->OnBadCRC = [this](int index) { BadArchiveHandler().DoBadCRC(index); };
  FZip->OnInCompleteZip = [this](int mode) { BadArchiveHandler().DoInCompleteZip(mode); };
  // The destination root must be set before PlanRestore, because the same-paths plan builds its
  // targets from it.
  FZip->SetDestDir(ExtractFileDrive(ServerPath()));
  FZip->OnTotalPercentDone = [this](int percent) { DoArchiveProgress(percent); };
  InstallJournalHandlers();
  // The whole archive is checked before the service is stopped and anything is written.
  try {
    // Planning throws EBadBackupStructure for any member that cannot be placed. This is reported
    // here, before the service is stopped.
    FImp->PlanRestore();
  } catch (const EBadBackupStructure &e) {
    params->ShowError(e.Message());
    return false;
  }
  SetPrepared(true);
  // The connection is dropped so the session does not hold the database that execution will stop.
  if (FSession && FSession->Connected())
    FSession->LogOff();
  return true;
}

void TcDBRestore::OpenArchive(const QString &ArchiveName) {
  SetArchiveName(ArchiveName);
  if (!FZip)
    FZip = std::make_unique<TVCLUnZip>();
  FZip->SetZipName(ArchiveName);
  FZip->ReadZip();
}

void TcDBRestore::InstallJournalHandlers() {
  // While the files are put in place a record of them lets a later start settle them, should
  // this process be killed in the middle.
  FZip->OnCommitBegins = [this](const QList<TStagedCommitEntry> &Entries) {
    FJournal.Files.clear();
    for (const TStagedCommitEntry &e : Entries)
      FJournal.Files.append({e, false});
    FJournal.State = TRestoreJournal::TState::Commit;
    WriteRestoreJournal(ServerPath(), FJournal); // a failure fails the commit, nothing renamed
    FJournalWritten = true;
  };
  // A rollback marks the record as being undone, so a later start knows which way to settle the
  // files.
  FZip->OnCommitRollsBack = [this] {
    FJournal.Direction = TRestoreJournal::TDirection::Undo;
    UpdateJournal(TRestoreJournal::TState::Settling);
  };
  // Replaced files leave the record as committed; otherwise it returns to its initial state.
  FZip->OnCommitEnds = [this](bool Replaced) {
    FJournal.Direction = TRestoreJournal::TDirection::None;
    UpdateJournal(Replaced ? TRestoreJournal::TState::Committed : TRestoreJournal::TState::Begun);
  };
}

bool TcDBRestore::BeginJournal() {
  QStringList folders;
  // Both implementations derive from TcSimpleDBRestoreImp, so the folders come from whichever plan
  // was made.
  if (const auto *imp = dynamic_cast<TcSimpleDBRestoreImp *>(FImp.get()))
    for (const QString &target : imp->Plan())
      folders.append(FolderOf(target));
  folders.removeDuplicates();
  FJournal = BegunRestoreJournal(ServerPath(), GetServiceName(), ArchiveName(), folders);
  try {
    WriteRestoreJournal(ServerPath(), FJournal);
  } catch (const EFileError &e) {
    Params()->ShowError(e.Message());
    return false;
  }
  FJournalWritten = true;
  return true;
}

void TcDBRestore::UpdateJournal(TRestoreJournal::TState State) {
  // Without a written record there is nothing to update.
  if (!FJournalWritten)
    return;
  FJournal.State = State;
  try {
    WriteRestoreJournal(ServerPath(), FJournal);
  } catch (const EFileError &e) {
    // A record left in its earlier state would tell a later start the wrong set of files; with
    // none, this restore (still running) is the one to tell the user.
    Params()->AddLog(e.Message());
    RemoveRestoreJournal(ServerPath());
    FJournalWritten = false;
  }
}

void TcDBRestore::EndJournal() {
  using S = TRestoreJournal::TState;
  // A record left in Commit or Settling describes files caught in the middle of replacement. It is
  // kept for RecoverInterruptedRestore at the next start; every other state is removed.
  if (FJournalWritten && FJournal.State != S::Commit && FJournal.State != S::Settling)
    RemoveRestoreJournal(ServerPath());
  FJournalWritten = false;
}

bool TcDBRestore::IsExecute() {
  // Allowed only after IsPrepare succeeded. This rule is checked as a program fault.
  TOVEK_ASSERT(FRestoreMode != rmImpossible && Prepared() && FImp,
               QStringLiteral("Розробнику. TcDBRestore.IsExecute викликається лише після вдалої "
                              "підготовки"));
  bool succeeded = false;
  try {
    succeeded = RunStages();
  } catch (...) {
    ReportExecuteOutcome(false);
    throw;
  }
  ReportExecuteOutcome(succeeded);
  return succeeded;
}

void TcDBRestore::ReportExecuteOutcome(bool Succeeded) {
  EndJournal();
  UnlockInstance();
  Progress()->Done();
  if (Succeeded)
    Params()->AddLog(QStringLiteral("Відновлення з резервної копії успішно завершено"));
  else
    Params()->ShowError(QStringLiteral("Під час відновлення з резервної копії виникли помилки"));
}

bool TcDBRestore::RunStages() {
  Params()->AddLog(QStringLiteral("Процес відновлення з резервної копії розпочато"));
  InitialiseStage();
  bool unpacked = false;
  // A failed archive test skips stopping and unpacking, but the steps below still run, so the
  // database is tested and the service left running.
  if (CheckArchiveStage()) {
    FImp->CanRestore();
    // Written before the service stops: a cut from here on leaves the next start a record of
    // which archive was being restored.
    if (!BeginJournal() || !StopServerStage())
      return false; // the service runs on with its files untouched
    unpacked = UnpackStage();
  }
  // Whatever happened to the files, the service is started and the database tried; the record
  // lets the service start over them while this restore holds the lock.
  FJournal.Restarting = true;
  UpdateJournal(FJournal.State);
  const bool started = StartServerStage();
  const bool answering = CheckDatabaseStage(started);
  // Success needs unpacked files, a started server and a database that answers.
  return unpacked && started && answering;
}

void TcDBRestore::InitialiseStage() {
  IShowProgress *progress = Progress();
  progress->Init(QStringLiteral("Відновлення з резервної копії; сумарно"), QString());
  SetStage(0);
  progress->SetTotalProgress(0, 100, 0);
  BeginStage(QStringLiteral("Ініціалізація"), QStringLiteral("Ініціалізація"), 50);
  // The application's own connection is closed before anything touches the database.
  CloseApplicationConnection();
  FImp->SetUnzipOptions();
  progress->SetTotalProgress(0, 100, 5);
  QThread::msleep(100);
  QCoreApplication::processEvents();
}

void TcDBRestore::BeginStage(const QString &Title, const QString &LogLine, int Percent) {
  Progress()->SetDetailTitle(Title);
  Params()->AddLog(LogLine);
  Progress()->SetDetailProgress(0, 100, Percent);
}

bool TcDBRestore::CheckArchiveStage() {
  // Stage 2 maps to the 5 to 25% band of the total progress.
  SetStage(2);
  BeginStage(QStringLiteral("Перевірка валідності"), QStringLiteral("Перевірка архіву"), 0);
  if (TestArchive() && ArchiveValid())
    return true;
  Params()->ShowError(QStringLiteral("В процессі перевірки архіву відбулись помилки"));
  IShowProgress *progress = Progress();
  progress->SetTotalTitle(QStringLiteral("Операцію перервано. "));
  progress->SetDetailTitle(QStringLiteral("Дочекайтесь відновлення роботи сервера."));
  return false;
}

bool TcDBRestore::StopServerStage() {
  BeginStage(QStringLiteral("Зупинка сервера"), QStringLiteral("Зупинка серверу"), 50);
  // Copies are saved only after the service has stopped, so the files are at rest while they are
  // copied.
  if (!StopServer())
    return false;
  if (FTargetFilesBackup) {
    Params()->AddLog(QStringLiteral("Збереження резервної копії"));
    Progress()->SetDetailProgress(0, 100, 50);
    FTargetFilesBackup->SaveFiles();
  }
  Progress()->SetTotalProgress(0, 100, 25);
  return true;
}

bool TcDBRestore::UnpackStage() {
  // Stage 1 is the unpacking band, 25 to 95%.
  SetStage(1);
  BeginStage(QStringLiteral("Розархівування"), QStringLiteral("Розархівування"), 0);
  bool unpacked = false;
  try {
    unpacked = Unpack();
  } catch (...) {
    // The database files are in an unknown state, but a service left stopped helps nobody:
    // it is started again before the failure goes on to the caller.
    NetStartService(GetServiceName());
    throw;
  }
  IShowProgress *progress = Progress();
  progress->SetTotalProgress(0, 100, 95);
  progress->SetDetailTitle(QStringLiteral("Відновлення роботи сервера"));
  progress->SetDetailProgress(0, 100, 50);
  return unpacked;
}

bool TcDBRestore::Unpack() {
  SetArchiveValid(false);
  // Reset so CheckDatabaseStage knows whether this run changed any file.
  FFilesRestored = false;
  try {
    SetArchiveValid(FImp->Restore());
    // A failed final step puts the old files back; only when that too failed did they change.
    FFilesRestored = ArchiveValid() || FZip->LiveFilesChanged();
    // The final step (rename script or nothing) runs only after a successful unpacking.
    if (ArchiveValid())
      SetArchiveValid(FImp->AfterRestore());
  } catch (const EUserCanceled &) {
    Params()->AddLog(QStringLiteral("Операцію перервано користувачем"));
    SetArchiveValid(false);
  }
  return ArchiveValid();
}

bool TcDBRestore::StartServerStage() {
  // Stage 4 shows 95% on the total progress.
  SetStage(4);
  Params()->AddLog(QStringLiteral("Відновлення роботи серверу"));
  return StartServer();
}

bool TcDBRestore::CheckDatabaseStage(bool Started) {
  IApplicationParams *params = Params();
  params->AddLog(QStringLiteral("Спроба тестового підключення"));
  // If the database answers, the restore counts as whole only when the bad-archive handler
  // recorded no errors, and the saved copies are dropped.
  if (IsDatabaseReady()) {
    BadArchiveHandler().Report(params);
    const bool whole = !BadArchiveHandler().HasErrors();
    if (FTargetFilesBackup)
      FTargetFilesBackup->DeleteCopies();
    RestoreApplicationConnection();
    return whole;
  }
  // If the database does not answer, the service is stopped, any saved copies are written back and
  // the service is started again. The message then depends on whether files changed and whether
  // the server started.
  NetStopService(GetServiceName());
  params->AddLog(QStringLiteral("Відновлення резервної копії початкового стану"));
  if (FTargetFilesBackup)
    FTargetFilesBackup->RestoreFiles();
  NetStartService(GetServiceName());
  if (!FFilesRestored)
    params->ShowError(QStringLiteral("Файли бази даних не змінювались, але база даних не "
                                     "відповідає. Перевірте роботу сервера."));
  else if (!Started)
    // A server that never came up says nothing of the archive: its service said why above.
    params->ShowError(QStringLiteral(
        "Файли бази даних відновлено з резервної копії, але сервер БД не запустився, тож "
        "перевірити базу не вдалося. Причину, яку назвала служба сервера, наведено вище: "
        "усуньте її і запустіть сервер або повторіть відновлення з цієї ж копії."));
  else
    params->ShowError(QStringLiteral(
        "Базу відновлено, але підключитися до неї не вдається. Найпоширеніші причини:\r\n - "
        "використано непридатну для відновлення резервну копію;\r\n - некоректна робота сервера "
        "Оракл (імовірно, потрібне перевстановлення).\r\nМожливі подальші дії:\r\n - спробувати "
        "відновити базу з цієї резервної копії ще раз;\r\n - взяти іншу резервну копію;\r\n - "
        "звернутися до служби підтримки."));
  return false;
}
