#include "backup/RestoreRecovery.h"

#include "backup/cDBDataStructure.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "shared/lib/libDialogs.h"
#include "shared/util/uUtilites.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString journalName = QStringLiteral("tovek-restore.journal");
const QString crlf = QStringLiteral("\r\n");

// A file under the name (a link included), not following it.
bool present(const QString &Path) {
  struct stat info {};
  return lstat(QFile::encodeName(Path).constData(), &info) == 0;
}

bool renameFile(const QString &From, const QString &To) {
  return rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0;
}

bool removeFile(const QString &Path) {
  return unlink(QFile::encodeName(Path).constData()) == 0 || errno == ENOENT;
}

struct TJournal {
  QString Service;
  QList<TStagedCommitEntry> Entries;
};

// False when the record cannot be read as one this program wrote.
bool readJournal(const QString &Path, TJournal &Journal) {
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return false;
  const QJsonObject root = doc.object();
  Journal.Service = root.value(QStringLiteral("service")).toString();
  const QJsonArray files = root.value(QStringLiteral("files")).toArray();
  for (const QJsonValue &value : files) {
    const QJsonObject o = value.toObject();
    TStagedCommitEntry entry{
        o.value(QStringLiteral("staged")).toString(), o.value(QStringLiteral("target")).toString(),
        o.value(QStringLiteral("kept")).toString(), o.value(QStringLiteral("hadOld")).toBool()};
    if (entry.Staged.isEmpty() || entry.Target.isEmpty() || entry.Kept.isEmpty())
      return false;
    Journal.Entries.append(entry);
  }
  return !Journal.Entries.isEmpty();
}

// Whether every old file can still be put back: kept aside, or not yet moved.
bool canUndo(const QList<TStagedCommitEntry> &Entries) {
  for (const TStagedCommitEntry &e : Entries)
    if (e.HadOld && !present(e.Kept) && !(present(e.Staged) && present(e.Target)))
      return false;
  return true;
}

// Whether every new file is in place or still staged.
bool canFinish(const QList<TStagedCommitEntry> &Entries) {
  for (const TStagedCommitEntry &e : Entries)
    if (!present(e.Staged) && !present(e.Target))
      return false;
  return true;
}

// The old files back in place; the staged ones and the new ones that had no old go. The paths
// that could not be settled.
QStringList undo(const QList<TStagedCommitEntry> &Entries) {
  QStringList failed;
  for (const TStagedCommitEntry &e : Entries) {
    bool ok = true;
    if (present(e.Kept))
      ok = renameFile(e.Kept, e.Target);
    else if (!e.HadOld && !present(e.Staged))
      ok = removeFile(e.Target); // put in place, with no old file to go back to
    ok = removeFile(e.Staged) && ok;
    if (!ok)
      failed.append(e.Target);
  }
  return failed;
}

// The staged files put in place; the old ones kept aside go. The paths that could not be settled.
QStringList finish(const QList<TStagedCommitEntry> &Entries) {
  QStringList failed;
  for (const TStagedCommitEntry &e : Entries) {
    bool ok = true;
    if (present(e.Staged)) {
      if (present(e.Target) && !present(e.Kept))
        ok = renameFile(e.Target, e.Kept);
      ok = ok && renameFile(e.Staged, e.Target);
    }
    if (ok)
      ok = removeFile(e.Kept);
    if (!ok)
      failed.append(e.Target);
  }
  return failed;
}

} // namespace

TInstanceLock::TInstanceLock(const QString &ServerPath) {
  const int fd =
      open(QFile::encodeName(ServerPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  FFd = fd;
}

TInstanceLock::~TInstanceLock() {
  if (FFd >= 0)
    close(FFd); // the lock goes with the descriptor
}

QString InstanceBusyText() {
  return QStringLiteral("З цією базою даних уже працює інший процес: створює її резервну копію "
                        "або відновлює її. Дочекайтеся, доки він завершиться, і спробуйте ще раз.");
}

QString RestoreJournalPath(const QString &ServerPath) { return ServerPath + u'/' + journalName; }

void WriteRestoreJournal(const QString &ServerPath, const QString &ServiceName,
                         const QList<TStagedCommitEntry> &Entries) {
  QJsonArray files;
  for (const TStagedCommitEntry &e : Entries)
    files.append(QJsonObject{{QStringLiteral("staged"), e.Staged},
                             {QStringLiteral("target"), e.Target},
                             {QStringLiteral("kept"), e.Kept},
                             {QStringLiteral("hadOld"), e.HadOld}});
  const QJsonObject root{{QStringLiteral("service"), ServiceName},
                         {QStringLiteral("files"), files}};
  WriteFileReplacing(RestoreJournalPath(ServerPath), QJsonDocument(root).toJson(),
                     QStringLiteral("Не вдалося записати журнал відновлення %1; жоден файл бази "
                                    "даних не замінено"));
}

void RemoveRestoreJournal(const QString &ServerPath) {
  QFile::remove(RestoreJournalPath(ServerPath)); // a record left behind finds nothing to do
}

QString RecoverInterruptedRestore(const QString &ServerPath) {
  const QString path = RestoreJournalPath(ServerPath);
  if (ServerPath.isEmpty() || !present(path))
    return {};
  const TInstanceLock lock(ServerPath);
  if (!lock.Held())
    return {}; // a restore is putting its files in place now: the record is its own
  TJournal journal;
  if (!readJournal(path, journal))
    return QStringLiteral("Знайдено запис перерваного відновлення бази даних %1, але прочитати "
                          "його не вдалося; файли бази даних не змінювались. Перевірте, чи "
                          "працює база даних, і за потреби відновіть її з резервної копії.")
        .arg(path);
  QString text = QStringLiteral("Попереднє відновлення бази даних з резервної копії було "
                                "перервано, коли воно замінювало файли бази даних.");
  QStringList failed;
  if (canUndo(journal.Entries)) {
    failed = undo(journal.Entries);
    text += crlf + QStringLiteral("Файли бази даних повернуто до стану перед тим відновленням: "
                                  "база даних та сама, що була до нього.");
  } else if (canFinish(journal.Entries)) {
    failed = finish(journal.Entries);
    text += crlf + QStringLiteral("Заміну файлів завершено: база даних відновлена з резервної "
                                  "копії.");
  } else {
    return text + crlf +
           QStringLiteral("Ні повернути попередні файли, ні завершити заміну не можна: частини "
                          "файлів немає. Відновіть базу даних з резервної копії ще раз (запис "
                          "%1 залишено).")
               .arg(path);
  }
  if (!failed.isEmpty())
    return text + crlf +
           QStringLiteral("Не вдалося перейменувати файли: %1 (запис %2 залишено).")
               .arg(failed.join(QStringLiteral(", ")), path);
  RemoveRestoreJournal(ServerPath);
  if (!journal.Service.isEmpty() && CheckServiceState(journal.Service, SERVICE_CAN_START) &&
      !NetStartService(journal.Service))
    text += crlf + QStringLiteral("Сервер БД запустити не вдалося.");
  return text;
}

void RecoverInterruptedRestoreAtStart() {
  TRegistry registry(HKEY::HKEY_LOCAL_MACHINE);
  if (!registry.OpenKeyReadOnly(QStringLiteral("\\") + GetInstalledServerKey()) ||
      !registry.ValueExists(QStringLiteral("PATH")))
    return; // no server installed: nothing of it to recover
  const QString text =
      RecoverInterruptedRestore(registry.ReadString(QStringLiteral("PATH")).trimmed());
  if (!text.isEmpty())
    MessageDlgEx(text, mdtWarning, MsgButtons({mbkOk}));
}
