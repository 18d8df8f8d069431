/*
 * Unpacks backup ZIP archives through libzip. ReadZip opens the archive and caches each member's
 * decoded name and size, and every later call works on that list and the open handle. UnZip and
 * TestAll add up the bytes due, then stream each member through ReadMember in 1 MiB chunks,
 * reporting percent through Progress and checking the cancel flag after each chunk. ExtractOne
 * picks each target path and writes through TSafeFile; in staged mode it records the staged file,
 * and CommitStaged then renames all staged files over their targets or restores every old one.
 * ReadZip must succeed before UnZip, UnZipToBuffer or TestAll.
 */
#include "backup/BackupUnZip.h"

#include "platform/ArchiveMemberName.h"
#include "platform/CodePage.h"
#include "platform/SafeFile.h"
#include "platform/WaitHook.h"
#include "shared/util/uZipText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <zip.h>

namespace {

// One buffer of this size is reused for each read, so cancel and progress take effect once per MiB
// at the finest.
constexpr qint64 ChunkSize = 1 << 20;

// Beside its target, under a fixed name: a staged file left by a killed run is written over by
// the next one.
const QString stagedSuffix = QStringLiteral(".restoring");
// The old file while the new ones are being put in place.
const QString keptSuffix = QStringLiteral(".replaced");

} // namespace

TVCLUnZip::TVCLUnZip() = default;

// Files staged but never committed are removed when the reader goes away; their targets are
// untouched.
TVCLUnZip::~TVCLUnZip() { DiscardStaged(); }

namespace {

bool renameFile(const QString &From, const QString &To) {
  // rename(2) replaces an existing destination in one step, whereas QFile::rename refuses when the
  // destination exists.
  return rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0;
}

// A file under the name (a link included), not following it.
bool present(const QString &Path) {
  struct stat info {};
  // lstat rather than stat, so a link whose target is gone still counts as an old file and is
  // moved aside.
  return lstat(QFile::encodeName(Path).constData(), &info) == 0;
}

} // namespace

bool TVCLUnZip::CommitStaged() {
  FLiveFilesChanged = false;
  // The list is emptied at once, so no exit path can commit the same files twice, and the
  // destructor never removes files already renamed into place.
  const QList<QPair<QString, QString>> staged = std::exchange(FStagedFiles, {});
  const auto discard = [&staged] {
    for (const auto &entry : staged)
      QFile::remove(entry.first); // one that cannot be removed only takes space
  };
  // Two members meant for one file: whichever came last would win, so none does.
  QSet<QString> targets;
  for (const auto &entry : staged) {
    // For example, two members unpacked to the same target give two entries with one target; the
    // second one found fails the commit before anything is renamed.
    if (targets.contains(entry.second)) {
      discard();
      FErrorText = QStringLiteral("Архів містить кілька файлів для файлу \"%1\"; жоден файл не "
                                  "замінено")
                       .arg(entry.second);
      return false;
    }
    targets.insert(entry.second);
  }
  // Each old file is kept under a name of its own until every new file is in place, so that a
  // step that fails part-way puts every file back as it was.
  QList<TStagedCommitEntry> entries;
  for (const auto &[file, target] : staged)
    entries.append({file, target, target + keptSuffix, present(target)});
  if (OnCommitBegins) {
    try {
      OnCommitBegins(entries);
    } catch (const Exception &e) {
      discard();
      FErrorText = e.Message();
      return false;
    }
  }
  int step = 0;
  // Each entry takes two step numbers even without an old file, then each old file removed at the
  // end takes one. For two entries that both had old files, steps 0 to 3 are the renames and 4 and
  // 5 the removals.
  const auto nextStep = [this, &step] {
    if (OnCommitStep)
      OnCommitStep(step);
    ++step;
  };
  QList<TStagedCommitEntry> replaced;
  QString failure;
  for (const TStagedCommitEntry &entry : entries) {
    nextStep();
    // A failure here leaves this entry untouched, so it is not added to replaced and is not
    // undone.
    if (entry.HadOld && !renameFile(entry.Target, entry.Kept)) {
      failure = entry.Target;
      break;
    }
    nextStep();
    if (!renameFile(entry.Staged, entry.Target)) {
      // errno is saved because the rename that moves the old file back may overwrite it, and the
      // error text built below reads it.
      const int error = errno;
      if (entry.HadOld)
        renameFile(entry.Kept, entry.Target); // just moved aside, so it moves back
      errno = error;
      failure = entry.Target;
      break;
    }
    // Only entries whose new file is fully in place are collected; the rollback walks just these.
    replaced.append(entry);
  }
  if (failure.isEmpty()) {
    // Old files are removed only once every new file is in place, so a failure earlier can still
    // restore them all.
    for (const TStagedCommitEntry &entry : replaced)
      if (entry.HadOld) {
        nextStep();
        QFile::remove(entry.Kept); // an old file left over only takes space
      }
    if (OnCommitEnds)
      OnCommitEnds(true);
    return true;
  }
  FErrorText = QStringLiteral("Не вдалося записати файл \"%1\": %2")
                   .arg(failure, QString::fromLocal8Bit(strerror(errno)));
  if (OnCommitRollsBack)
    OnCommitRollsBack();
  QStringList notBack;
  // Undone in reverse order. A target that had no old file gets its new file removed instead.
  for (auto it = replaced.crbegin(); it != replaced.crend(); ++it) {
    const bool back = it->HadOld ? renameFile(it->Kept, it->Target) : QFile::remove(it->Target);
    if (!back)
      notBack.append(it->Target);
  }
  discard();
  // OnCommitEnds is not called when a target could not be restored, so the record passed to
  // OnCommitBegins stays unfinished.
  FLiveFilesChanged = !notBack.isEmpty();
  if (FLiveFilesChanged)
    FErrorText += QStringLiteral("\r\nНе вдалося повернути попередні файли: ") +
                  notBack.join(QStringLiteral(", "));
  else if (OnCommitEnds)
    OnCommitEnds(false); // every target is as it was; otherwise the record stays for the next start
  return false;
}

void TVCLUnZip::DiscardStaged() {
  for (const auto &entry : FStagedFiles)
    QFile::remove(entry.first); // one that cannot be removed only takes space
  FStagedFiles.clear();
}

void TVCLUnZip::SetZipName(const QString &FileName) {
  // Drops the open handle and the member list, so ReadZip must run again before any member is
  // used.
  FZip.reset();
  FMembers.clear();
  FZipName = FileName;
}

void TVCLUnZip::ReadZip() {
  FZip.reset();
  FMembers.clear();
  int code = 0;
  const QByteArray path = QFile::encodeName(FZipName);
  TZipHandle handle{zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code)};
  if (!handle) {
    // A missing file only throws. An existing one is reported as 2 when libzip says it is not a
    // ZIP archive, and as 1 for any other open error.
    if (OnInCompleteZip && QFileInfo::exists(FZipName))
      OnInCompleteZip(code == ZIP_ER_NOZIP ? 2 : 1);
    throw EBackupZipError(
        QStringLiteral("Не вдалося відкрити архів \"%1\": %2").arg(FZipName, ZipErrorText(code)));
  }
  FZip = std::move(handle);
  const zip_int64_t count = zip_get_num_entries(FZip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // One unreadable or nameless entry drops the whole listing, so IsOpen is false after the
    // throw.
    if (zip_stat_index(FZip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name) {
      FZip.reset();
      FMembers.clear();
      if (OnInCompleteZip)
        OnInCompleteZip(0);
      throw EBackupZipError(
          QStringLiteral("Не вдалося прочитати зміст архіву \"%1\"").arg(FZipName));
    }
    Member m;
    m.Name = DecodeZipName(st.name);
    // When libzip does not know the size, 0 is stored and the member adds nothing to the progress
    // total.
    m.Size = (st.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(st.size) : 0;
    FMembers.append(m);
  }
}

int TVCLUnZip::Count() const { return static_cast<int>(FMembers.size()); }

void TVCLUnZip::CheckIndex(int Index) const {
  TOVEK_ASSERT(Index >= 0 && Index < Count(),
               QStringLiteral("Розробнику. Немає елементу архіву з індексом %1").arg(Index));
}

QString TVCLUnZip::FullName(int Index) const {
  CheckIndex(Index);
  return FMembers[Index].Name;
}

QString TVCLUnZip::Filename(int Index) const {
  const QString name = FullName(Index);
  // lastIndexOf gives -1 without a slash, so "x.dat" stays whole; "a/b/" gives an empty name.
  // Pathname likewise gives "" for "x.dat" and "a/" for "a/b.dat".
  return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TVCLUnZip::Pathname(int Index) const {
  const QString name = FullName(Index);
  return name.left(name.lastIndexOf(QLatin1Char('/')) + 1);
}

qint64 TVCLUnZip::UnCompressedSize(int Index) const {
  CheckIndex(Index);
  return FMembers[Index].Size;
}

void TVCLUnZip::SetSelected(int Index, bool Value) {
  CheckIndex(Index);
  FMembers[Index].Selected = Value;
}

bool TVCLUnZip::Selected(int Index) const {
  CheckIndex(Index);
  return FMembers[Index].Selected;
}

void TVCLUnZip::ClearSelected() {
  for (Member &m : FMembers)
    m.Selected = false;
}

void TVCLUnZip::Progress(qint64 Done, qint64 Total, int &LastPercent) {
  // One percent of a large archive takes seconds: a window waiting for it answers meanwhile.
  ServeWaitHook();
  // For example, 3 MiB done of 8 gives 37. A total of 0 counts as finished, and LastPercent
  // starting at -1 makes the first call always report.
  const int percent = Total > 0 ? static_cast<int>(Done * 100 / Total) : 100;
  if (percent != LastPercent) {
    LastPercent = percent;
    if (OnTotalPercentDone)
      OnTotalPercentDone(percent);
  }
}

bool TVCLUnZip::ReadMember(int Index, const std::function<bool(const char *, qint64)> &Sink,
                           qint64 &Done, qint64 Total, int &LastPercent, bool &CrcFailed) {
  CrcFailed = false;
  zip_file_t *file = zip_fopen_index(FZip.get(), static_cast<zip_uint64_t>(Index), 0);
  if (!file)
    return false;
  // The guard closes the file on each early return. It is dismissed before the last close, whose
  // return code is checked.
  auto closer = qScopeGuard([file] { zip_fclose(file); });
  QByteArray buffer(ChunkSize, Qt::Uninitialized);
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer.data(), static_cast<zip_uint64_t>(ChunkSize));
    if (n < 0) {
      // Checksum failures are kept apart from other read errors because callers report them
      // through OnBadCRC rather than OnSkippingFile.
      CrcFailed = zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_CRC;
      return false;
    }
    if (n == 0)
      break;
    if (!Sink(buffer.constData(), n))
      return false;
    Done += n;
    Progress(Done, Total, LastPercent);
    if (FCancel) {
      FCancelled = true;
      return false;
    }
  }
  closer.dismiss();
  const int closeCode = zip_fclose(file);
  if (closeCode != 0) {
    CrcFailed = closeCode == ZIP_ER_CRC;
    return false;
  }
  return true;
}

bool TVCLUnZip::ExtractOne(int Index, qint64 &Done, qint64 Total, int &LastPercent) {
  const Member &m = FMembers[Index];
  if (m.Name.endsWith(QLatin1Char('/')))
    return false; // folder entries are made with the files that need them
  const QString dest = FDestDir.isEmpty() ? QDir::currentPath() : FDestDir;
  QString target;
  if (FRecreateDirs) {
    if (!IsSafeMemberName(m.Name)) {
      if (OnSkippingFile)
        OnSkippingFile(srOtherError, m.Name);
      return false;
    }
    target = QDir(dest).filePath(m.Name);
  } else {
    const QString name = Filename(Index);
    // Without stored folders only the name part is used; "." or ".." would name the destination or
    // its parent.
    if (name == QLatin1String("..") || name == QLatin1String(".")) {
      if (OnSkippingFile)
        OnSkippingFile(srOtherError, m.Name);
      return false;
    }
    target = QDir(dest).filePath(name);
  }
  // An existing target is kept silently: no event and no error text, and the member is not
  // counted.
  if (!FOverwriteAlways && QFileInfo::exists(target))
    return false;
  const auto cannotCreate = [this, &target](const QString &Reason) {
    FErrorText = QStringLiteral("Не вдалося записати файл \"%1\": %2").arg(target, Reason);
    if (OnSkippingFile)
      OnSkippingFile(srCreateError, target);
    return false;
  };
  if (!QDir().mkpath(QFileInfo(target).absolutePath()))
    return cannotCreate(QStringLiteral("не вдалося створити папку"));
  // Written beside the target and renamed over it at the end (staged: only when every member is
  // written), so a failed or cancelled member never leaves a half-written database file in
  // place of a whole one.
  TSafeFile out(FStaged ? target + stagedSuffix : target);
  if (!out.open(QIODevice::WriteOnly))
    return cannotCreate(out.errorString());
  bool crcFailed = false;
  bool writeFailed = false;
  QString writeError;
  const bool read = ReadMember(
      Index,
      [&](const char *data, qint64 n) {
        if (out.write(data, n) != n) {
          writeFailed = true;
          writeError = out.errorString();
          return false;
        }
        return true;
      },
      Done, Total, LastPercent, crcFailed);
  if (!read) {
    // The partial output is dropped before the cause is sorted out. A cancel is quiet, a write
    // error is reported as a create error, a checksum error goes to OnBadCRC and any other read
    // error is reported as srOpenError.
    out.cancelWriting();
    if (FCancelled)
      return false;
    if (writeFailed)
      return cannotCreate(writeError);
    FErrorText = QStringLiteral("Не вдалося прочитати файл \"%1\" архіву").arg(m.Name);
    if (crcFailed) {
      if (OnBadCRC)
        OnBadCRC(Index);
    } else if (OnSkippingFile) {
      OnSkippingFile(srOpenError, m.Name);
    }
    return false;
  }
  if (!out.commit())
    return cannotCreate(out.errorString());
  // The pair is recorded only after the staged file was committed whole, so CommitStaged never
  // moves a partial file.
  if (FStaged)
    FStagedFiles.append({target + stagedSuffix, target});
  return true;
}

int TVCLUnZip::UnZip() {
  TOVEK_ASSERT(FZip != nullptr, QStringLiteral("Розробнику. Архів не відкрито"));
  FCancel = false;
  FCancelled = false;
  FErrorText.clear();
  qint64 total = 0;
  for (const Member &m : FMembers)
    if (FDoAll || m.Selected)
      total += m.Size;
  qint64 done = 0;
  int lastPercent = -1;
  int written = 0;
  Progress(0, total, lastPercent);
  for (int i = 0; i < Count() && !FCancelled; ++i) {
    if (!FDoAll && !FMembers[i].Selected)
      continue;
    const qint64 before = done;
    if (ExtractOne(i, done, total, lastPercent))
      ++written;
    // A member that failed part-way still counts as handled for the progress.
    done = before + FMembers[i].Size;
    if (!FCancelled)
      Progress(done, total, lastPercent);
    // This catches a cancel that ReadMember did not see, such as one asked for in the last
    // progress handler or during a skipped member.
    if (FCancel)
      FCancelled = true;
  }
  return written;
}

QByteArray TVCLUnZip::UnZipToBuffer(int Index) const {
  CheckIndex(Index);
  TOVEK_ASSERT(FZip != nullptr, QStringLiteral("Розробнику. Архів не відкрито"));
  QByteArray result;
  zip_file_t *file = zip_fopen_index(FZip.get(), static_cast<zip_uint64_t>(Index), 0);
  if (!file)
    throw EBackupZipError(QStringLiteral("Не вдалося прочитати файл \"%1\" архіву \"%2\"")
                              .arg(FMembers[Index].Name, FZipName));
  QByteArray buffer(ChunkSize, Qt::Uninitialized);
  zip_int64_t n = 0;
  while ((n = zip_fread(file, buffer.data(), static_cast<zip_uint64_t>(ChunkSize))) > 0)
    result.append(buffer.constData(), n);
  const int closeCode = zip_fclose(file);
  // The file is closed before the throw. A close error, as well as a read error, fails the whole
  // member.
  if (n < 0 || closeCode != 0)
    throw EBackupZipError(QStringLiteral("Не вдалося прочитати файл \"%1\" архіву \"%2\"")
                              .arg(FMembers[Index].Name, FZipName));
  return result;
}

bool TVCLUnZip::TestAll() {
  TOVEK_ASSERT(FZip != nullptr, QStringLiteral("Розробнику. Архів не відкрито"));
  FCancel = false;
  FCancelled = false;
  qint64 total = 0;
  for (const Member &m : FMembers)
    total += m.Size;
  qint64 done = 0;
  int lastPercent = -1;
  bool allGood = true;
  Progress(0, total, lastPercent);
  for (int i = 0; i < Count() && !FCancelled; ++i) {
    const qint64 before = done;
    bool crcFailed = false;
    // The data is thrown away; only readability and the checksum checks in ReadMember matter.
    const bool read = ReadMember(
        i, [](const char *, qint64) { return true; }, done, total, lastPercent, crcFailed);
    if (!read && !FCancelled) {
      allGood = false;
      if (crcFailed) {
        if (OnBadCRC)
          OnBadCRC(i);
      } else if (OnSkippingFile) {
        OnSkippingFile(srOpenError, FMembers[i].Name);
      }
    }
    done = before + FMembers[i].Size;
    if (!FCancelled)
      Progress(done, total, lastPercent);
  }
  // A cancelled test reports failure even when every member read so far passed.
  return allGood && !FCancelled;
}
