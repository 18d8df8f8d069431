/*
 * Writes and reads the restore record as JSON in the server's folder, and settles the database
 * files it lists after a cut commit. Whether each entry's staged, target and kept paths exist on
 * disk tells how far that file got, so undoFile and finishFile can be run again from any point.
 * SettleRestoreJournal picks a direction once and writes the record in state settling before the
 * first rename, then again after each file, so a cut run resumes at the first file not marked
 * Done. TInstanceLock, a non-blocking flock on the server's folder, decides whether this process
 * may act on the record or must leave it to the one holding the lock.
 */
#include "backup/RestoreJournal.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"

#include <QDir>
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
const QString stagedSuffix = QStringLiteral(".restoring");

// Order must match TState: WriteRestoreJournal indexes this list by int(State) and
// ReadRestoreJournal maps a name back by its position, so reordering it misreads records already
// written.
const QStringList stateNames = {QStringLiteral("begun"),     QStringLiteral("commit"),
                                QStringLiteral("committed"), QStringLiteral("settling"),
                                QStringLiteral("settled"),   QStringLiteral("mixed")};
// Direction None is written as the empty string; "undo" reads back as index 2, TDirection::Undo.
const QStringList directionNames = {QString(), QStringLiteral("finish"), QStringLiteral("undo")};

// A file under the name (a link included), not following it.
bool present(const QString &Path) {
  // lstat, so a link whose target is gone still counts as present.
  struct stat info {};
  return lstat(QFile::encodeName(Path).constData(), &info) == 0;
}

bool renameFile(const QString &From, const QString &To) {
  return rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0;
}

// A file already gone counts as removed, so a repeated removal step succeeds.
bool removeFile(const QString &Path) {
  return unlink(QFile::encodeName(Path).constData()) == 0 || errno == ENOENT;
}

QJsonObject fileToJson(const TRestoreJournal::TFile &File) {
  const TStagedCommitEntry &e = File.Entry;
  return {{QStringLiteral("staged"), e.Staged},
          {QStringLiteral("target"), e.Target},
          {QStringLiteral("kept"), e.Kept},
          {QStringLiteral("hadOld"), e.HadOld},
          {QStringLiteral("done"), File.Done}};
}

// HadOld and Done default to false when absent, but an entry lacking any of the three paths is
// refused, and ReadRestoreJournal then refuses the whole record.
bool fileFromJson(const QJsonObject &O, TRestoreJournal::TFile &File) {
  File.Entry = {
      O.value(QStringLiteral("staged")).toString(), O.value(QStringLiteral("target")).toString(),
      O.value(QStringLiteral("kept")).toString(), O.value(QStringLiteral("hadOld")).toBool()};
  File.Done = O.value(QStringLiteral("done")).toBool();
  return !File.Entry.Staged.isEmpty() && !File.Entry.Target.isEmpty() && !File.Entry.Kept.isEmpty();
}

// Absolute and cleaned without resolving links, so "/opt/srv/" and "/opt/srv/../srv" both give
// "/opt/srv".
QString sameFolder(const QString &Path) { return QDir::cleanPath(QDir(Path).absolutePath()); }

// Whether every old file can still be put back: kept aside, or not yet moved.
bool canUndo(const QList<TRestoreJournal::TFile> &Files) {
  for (const TRestoreJournal::TFile &f : Files) {
    const TStagedCommitEntry &e = f.Entry;
    // With Kept gone, the old file is still recoverable only if it never left Target, which is the
    // case while Staged is still beside it.
    if (e.HadOld && !present(e.Kept) && !(present(e.Staged) && present(e.Target)))
      return false;
  }
  return true;
}

// Whether every new file is in place or still staged.
bool canFinish(const QList<TRestoreJournal::TFile> &Files) {
  // Called only after canUndo has failed: a new file is usable if it is still staged or already at
  // Target.
  for (const TRestoreJournal::TFile &f : Files)
    if (!present(f.Entry.Staged) && !present(f.Entry.Target))
      return false;
  return true;
}

// Each step below may be cut and repeated: what a step finds tells what is left of it.
using TStep = std::function<void()>;

// The old file back in place (or, with none, the new one gone) and the staged copy gone.
bool undoFile(const TStagedCommitEntry &E, const TStep &Step) {
  // The old file is aside: renaming it back replaces any new file at Target.
  if (present(E.Kept)) {
    Step();
    if (!renameFile(E.Kept, E.Target))
      return false;
  } else if (!E.HadOld && !present(E.Staged) && present(E.Target)) {
    Step(); // put in place with no old file to go back to
    if (!removeFile(E.Target))
      return false;
  }
  // Last, so that the staged copy survives until the target is settled.
  if (present(E.Staged)) {
    Step();
    return removeFile(E.Staged);
  }
  return true;
}

// The staged file in place and the old one kept aside gone.
bool finishFile(const TStagedCommitEntry &E, const TStep &Step) {
  if (present(E.Staged)) {
    // The old file still at Target is moved aside first, then the staged copy goes in, then the
    // kept copy is removed. After a cut between the two renames, Target is absent, so a rerun
    // skips this step.
    if (E.HadOld && present(E.Target) && !present(E.Kept)) {
      Step();
      if (!renameFile(E.Target, E.Kept))
        return false;
    }
    Step();
    if (!renameFile(E.Staged, E.Target))
      return false;
  }
  // Removed only after the new file is in place, since it is the last copy of the old one.
  if (present(E.Kept)) {
    Step();
    return removeFile(E.Kept);
  }
  return true;
}

} // namespace

TInstanceLock::TInstanceLock(const QString &ServerPath) {
  // A folder that cannot be opened leaves the lock not held, just as a busy one does.
  const int fd =
      open(QFile::encodeName(ServerPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  // LOCK_NB refuses at once instead of waiting. flock belongs to the open descriptor, so a second
  // open in this same process is refused too.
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

QString RestoreJournalPath(const QString &ServerPath) { return ServerPath + u'/' + journalName; }

TRestoreJournal BegunRestoreJournal(const QString &ServerPath, const QString &Service,
                                    const QString &Archive, const QStringList &Folders) {
  TRestoreJournal journal;
  // Normalized here so that IsOwnRestoreJournal compares it with a folder normalized the same way.
  journal.Instance = sameFolder(ServerPath);
  journal.Host = HostName();
  journal.Service = Service;
  journal.Archive = Archive;
  journal.Folders = Folders;
  return journal;
}

void WriteRestoreJournal(const QString &ServerPath, const TRestoreJournal &Journal) {
  QJsonArray files;
  for (const TRestoreJournal::TFile &f : Journal.Files)
    files.append(fileToJson(f));
  // State and direction are stored as names from the lists above, not as numbers.
  const QJsonObject root{{QStringLiteral("instance"), Journal.Instance},
                         {QStringLiteral("host"), Journal.Host},
                         {QStringLiteral("service"), Journal.Service},
                         {QStringLiteral("archive"), Journal.Archive},
                         {QStringLiteral("state"), stateNames[int(Journal.State)]},
                         {QStringLiteral("direction"), directionNames[int(Journal.Direction)]},
                         {QStringLiteral("folders"), QJsonArray::fromStringList(Journal.Folders)},
                         {QStringLiteral("restarting"), Journal.Restarting},
                         {QStringLiteral("files"), files}};
  WriteFileReplacing(RestoreJournalPath(ServerPath), QJsonDocument(root).toJson(),
                     QStringLiteral("Не вдалося записати журнал відновлення %1; жоден файл бази "
                                    "даних не замінено"));
}

bool ReadRestoreJournal(const QString &ServerPath, TRestoreJournal &Journal) {
  QFile file(RestoreJournalPath(ServerPath));
  if (!file.open(QIODevice::ReadOnly))
    return false;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  // Missing file, bad JSON, a non-object document or an unknown state or direction name all read
  // as no record.
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return false;
  const QJsonObject root = doc.object();
  const int state = stateNames.indexOf(root.value(QStringLiteral("state")).toString());
  const int direction = directionNames.indexOf(root.value(QStringLiteral("direction")).toString());
  if (state < 0 || direction < 0)
    return false;
  // Cleared first so that Folders and Files are not appended onto the caller's earlier values.
  Journal = {};
  Journal.Instance = root.value(QStringLiteral("instance")).toString();
  Journal.Host = root.value(QStringLiteral("host")).toString();
  Journal.Service = root.value(QStringLiteral("service")).toString();
  Journal.Archive = root.value(QStringLiteral("archive")).toString();
  Journal.State = TRestoreJournal::TState(state);
  Journal.Direction = TRestoreJournal::TDirection(direction);
  Journal.Restarting = root.value(QStringLiteral("restarting")).toBool();
  for (const QJsonValue &v : root.value(QStringLiteral("folders")).toArray())
    Journal.Folders.append(v.toString());
  for (const QJsonValue &v : root.value(QStringLiteral("files")).toArray()) {
    TRestoreJournal::TFile f;
    if (!fileFromJson(v.toObject(), f))
      return false;
    Journal.Files.append(f);
  }
  // An empty instance could never match IsOwnRestoreJournal, so it is refused as unreadable.
  return !Journal.Instance.isEmpty();
}

void RemoveRestoreJournal(const QString &ServerPath) {
  QFile::remove(RestoreJournalPath(ServerPath)); // a record already gone has nothing to say
}

bool IsOwnRestoreJournal(const QString &ServerPath, const TRestoreJournal &Journal) {
  // A record copied from another folder or machine fails one of the two checks.
  return Journal.Instance == sameFolder(ServerPath) && Journal.Host == HostName();
}

void RemoveStagedLeftovers(const TRestoreJournal &Journal) {
  QStringList folders = Journal.Folders;
  // Beside the record's folders, the folder of each target, deduplicated, so each folder is listed
  // once.
  for (const TRestoreJournal::TFile &f : Journal.Files)
    folders.append(QFileInfo(f.Entry.Target).absolutePath());
  folders.removeDuplicates();
  for (const QString &folder : folders) {
    const QDir dir(folder);
    // For a file "a.dbf" this matches "a.dbf.restoring" and ".a.dbf.restoring.<random>.tmp";
    // QDir::Hidden is needed for the dot names.
    const QStringList names =
        dir.entryList({QLatin1Char('*') + stagedSuffix,
                       QStringLiteral(".*") + stagedSuffix + QStringLiteral(".*.tmp")},
                      QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
      removeFile(dir.filePath(name)); // one that cannot go only takes space
  }
}

bool SettleRestoreJournal(const QString &ServerPath, TRestoreJournal &Journal, QStringList &Failed,
                          const std::function<void(int Step)> &OnStep) {
  Failed.clear();
  // Chosen only when none is recorded, undo first. When neither is possible it returns false
  // before writing anything.
  if (Journal.Direction == TRestoreJournal::TDirection::None) {
    if (canUndo(Journal.Files))
      Journal.Direction = TRestoreJournal::TDirection::Undo;
    else if (canFinish(Journal.Files))
      Journal.Direction = TRestoreJournal::TDirection::Finish;
    else
      return false;
  }
  // Written before the first rename: a settling cut in the middle goes on the same way.
  Journal.State = TRestoreJournal::TState::Settling;
  // An EFileError thrown here leaves before any rename.
  WriteRestoreJournal(ServerPath, Journal);
  int step = 0;
  // Counted across all files. Finishing one file whose old copy is at Target hears steps 0
  // (aside), 1 (in place) and 2 (kept removed).
  const TStep nextStep = [&OnStep, &step] {
    if (OnStep)
      OnStep(step);
    ++step;
  };
  const bool undo = Journal.Direction == TRestoreJournal::TDirection::Undo;
  for (TRestoreJournal::TFile &f : Journal.Files) {
    // Done files are skipped, so a rerun repeats only the unsettled ones.
    if (f.Done)
      continue;
    if (!(undo ? undoFile(f.Entry, nextStep) : finishFile(f.Entry, nextStep))) {
      // A failed file does not stop the rest, but the state then stays settling.
      Failed.append(f.Entry.Target);
      continue;
    }
    f.Done = true;
    WriteRestoreJournal(ServerPath, Journal);
  }
  if (!Failed.isEmpty())
    return false;
  Journal.State = TRestoreJournal::TState::Settled;
  WriteRestoreJournal(ServerPath, Journal);
  return true;
}

namespace {

// Whether a server may come up over the files of a record whose restore still runs.
bool mayStartDuringRestore(const TRestoreJournal &Journal, QString &Text) {
  using S = TRestoreJournal::TState;
  // Only called when another process holds the lock. Committed and settled leave a whole set;
  // begun with Restarting means that restore itself is starting the service over whole files.
  if (Journal.State == S::Committed || (Journal.State == S::Begun && Journal.Restarting) ||
      Journal.State == S::Settled)
    return true;
  Text = QStringLiteral("сервер не запущено: триває відновлення бази даних з резервної копії %1; "
                        "сервер запустить саме відновлення, коли завершить його")
             .arg(Journal.Archive);
  return false;
}

} // namespace

bool SettleRestoreJournalForServiceStart(const QString &ServerPath, QString &Text) {
  // No record: nothing to settle.
  if (!present(RestoreJournalPath(ServerPath)))
    return true;
  TRestoreJournal journal;
  // Unreadable: refused, as nothing tells whether the files are whole.
  if (!ReadRestoreJournal(ServerPath, journal)) {
    Text = QStringLiteral("сервер не запущено: запис перерваного відновлення бази даних %1 "
                          "прочитати не вдалося, тож невідомо, чи файли бази даних цілі")
               .arg(RestoreJournalPath(ServerPath));
    return false;
  }
  if (!IsOwnRestoreJournal(ServerPath, journal))
    return true; // it names another server's files: nothing of this one is in its record
  const TInstanceLock lock(ServerPath);
  // Another process holds the lock: the files are left to it, and only the state decides.
  if (!lock.Held())
    return mayStartDuringRestore(journal, Text);
  using S = TRestoreJournal::TState;
  if (journal.State != S::Commit && journal.State != S::Settling)
    // The old set or the restored set is in place (the program tells which), or files a server
    // already ran over, which only a restore mends, and that needs the server running.
    return true;
  QStringList failed;
  bool settled = false;
  try {
    settled = SettleRestoreJournal(ServerPath, journal, failed);
  } catch (const Exception &e) {
    // The record could not be written: nothing was renamed after the last record that was.
    failed.append(e.Message());
  }
  // Failed is empty when neither direction was possible; the text then has no parenthesis.
  if (!settled) {
    Text = QStringLiteral("сервер не запущено: файли перерваного відновлення з резервної копії "
                          "%1 не вдалося ні повернути, ні замінити до кінця%2; запис %3 залишено")
               .arg(journal.Archive,
                    failed.isEmpty() ? QString() : QStringLiteral(" (") + failed.join(", ") + u')',
                    RestoreJournalPath(ServerPath));
    return false;
  }
  // The record stays, in state settled; only the leftovers go.
  RemoveStagedLeftovers(journal);
  return true;
}
