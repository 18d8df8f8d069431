// The ZIP reader of backup archives, over libzip: the archive's directory, unpacking of all or of
// selected members into a destination folder (with or without their stored folders), unpacking one
// member into memory and a test of every member's checksum, with progress, cancel and error events.
#pragma once

#include "platform/Exceptions.h"
#include "shared/util/uZipHandle.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The archive cannot be opened or its directory cannot be read.
class EBackupZipError : public Exception {
public:
  using Exception::Exception;
};

// One file a staged unpacking puts in place: the staged file is renamed over its target, whose
// old file (when it had one) is kept under Kept until every file is in place.
struct TStagedCommitEntry {
  QString Staged;
  QString Target;
  QString Kept;
  bool HadOld = false;
};

class TVCLUnZip {
public:
  // Why a member was passed over (the numbers the error collector of the backup knows).
  static constexpr int srOpenError = 2;   // the member cannot be read from the archive
  static constexpr int srCreateError = 3; // its file cannot be created
  static constexpr int srOtherError = 4;  // a member name that would leave the destination

  TVCLUnZip();
  ~TVCLUnZip(); // drops what is still staged
  TVCLUnZip(const TVCLUnZip &) = delete;
  TVCLUnZip &operator=(const TVCLUnZip &) = delete;

  void SetZipName(const QString &FileName);
  const QString &ZipName() const { return FZipName; }
  // Reads the directory of the named archive; EBackupZipError when it is missing or damaged
  // (OnInCompleteZip hears of it first).
  void ReadZip();
  bool IsOpen() const { return FZip != nullptr; }

  int Count() const;
  // The stored name, "/" between levels.
  QString FullName(int Index) const;
  // The name part of the member; empty for a folder entry.
  QString Filename(int Index) const;
  // The stored folder with a trailing "/"; empty at the root.
  QString Pathname(int Index) const;
  qint64 UnCompressedSize(int Index) const;

  // Unpacking options: every member or only the selected ones; existing files replaced or kept;
  // stored folders recreated under the destination or every file put straight into it.
  void SetDoAll(bool Value) { FDoAll = Value; }
  bool DoAll() const { return FDoAll; }
  void SetOverwriteAlways(bool Value) { FOverwriteAlways = Value; }
  bool OverwriteAlways() const { return FOverwriteAlways; }
  void SetRecreateDirs(bool Value) { FRecreateDirs = Value; }
  bool RecreateDirs() const { return FRecreateDirs; }
  void SetDestDir(const QString &Folder) { FDestDir = Folder; }
  const QString &DestDir() const { return FDestDir; }
  void SetSelected(int Index, bool Value);
  bool Selected(int Index) const;
  void ClearSelected();

  // Unpacks the members due (all or the selected ones); the number of files written. A member
  // whose data fails its checksum, or that cannot be read or written, is reported through the
  // events and not counted (ErrorText() tells why); a cancel stops after the current chunk
  // (Cancelled() tells).
  int UnZip();
  // Staged unpacking: every file is written beside its target and only CommitStaged puts them
  // all in place, so that a failure part-way through leaves every target as it was.
  void SetStaged(bool Value) { FStaged = Value; }
  // Moves every staged file over its target, all or none: False with ErrorText when two staged
  // files share a target or one cannot be moved, and then every target is put back as it was
  // (LiveFilesChanged tells when that too failed). The staged files are gone either way.
  // Before its first rename it hands OnCommitBegins the whole list, so that a commit cut short
  // (the process killed) can be finished or undone later; an exception from it fails the commit
  // with nothing renamed. OnCommitRollsBack hears, before the first file goes back, that a
  // failed commit is being undone (so that a cut there goes on undoing). OnCommitEnds hears when
  // every target is settled again, Replaced telling which way.
  bool CommitStaged();
  bool LiveFilesChanged() const { return FLiveFilesChanged; }
  std::function<void(const QList<TStagedCommitEntry> &Entries)> OnCommitBegins;
  std::function<void()> OnCommitRollsBack;
  std::function<void(bool Replaced)> OnCommitEnds;
  // Called before each rename and removal of the commit, numbered from 0 (for tests that cut
  // the commit short at one of them).
  std::function<void(int Step)> OnCommitStep;
  // Removes the staged files; their targets stay as they were.
  void DiscardStaged();
  // Why the last member that failed did, in the system's words; empty when none failed.
  const QString &ErrorText() const { return FErrorText; }
  // The unpacked bytes of one member; EBackupZipError when it cannot be read or fails its
  // checksum.
  QByteArray UnZipToBuffer(int Index) const;
  // Reads every member (whatever the selection) and checks its checksum; True when all pass.
  // Bad members are reported through OnBadCRC.
  bool TestAll();

  // Asks the running operation to stop; it ends at the next chunk.
  void CancelTheOperation() { FCancel = true; }
  bool Cancelled() const { return FCancelled; }

  // Events. Percent runs over the bytes of the operation (0 to 100); a handler may throw to end
  // it (the exception leaves UnZip/TestAll after the member being written was discarded).
  std::function<void(int Percent)> OnTotalPercentDone;
  std::function<void(int Index)> OnBadCRC;
  std::function<void(int Reason, const QString &FileName)> OnSkippingFile;
  // 0 not every member found, 1 archive incomplete, 2 not a ZIP archive.
  std::function<void(int Mode)> OnInCompleteZip;

private:
  struct Member {
    QString Name;
    qint64 Size = 0;
    bool Selected = false;
  };
  void CheckIndex(int Index) const;
  void Progress(qint64 Done, qint64 Total, int &LastPercent);
  bool ExtractOne(int Index, qint64 &Done, qint64 Total, int &LastPercent);
  bool ReadMember(int Index, const std::function<bool(const char *, qint64)> &Sink, qint64 &Done,
                  qint64 Total, int &LastPercent, bool &CrcFailed);

  QString FZipName;
  QString FDestDir;
  QString FErrorText;
  bool FStaged = false;
  bool FLiveFilesChanged = false;
  QList<QPair<QString, QString>> FStagedFiles; // staged file, target
  TZipHandle FZip;
  QList<Member> FMembers;
  bool FDoAll = true;
  bool FOverwriteAlways = false;
  bool FRecreateDirs = true;
  bool FCancel = false;
  bool FCancelled = false;
};
