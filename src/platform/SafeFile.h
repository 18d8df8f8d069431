// Replacing a file whole or not at all: every file the program writes for the user (log and
// backup copies, the registry store, extracted packages, exported reports) goes through here.
//
// TSafeFile writes a new file beside the target, checks every write, syncs and closes it with
// both results checked, and only then renames it over the target. Until that rename the old file
// is untouched; any failure removes the new file and leaves the system's reason in
// errorString(). A link planted at the target's name is replaced by the file, never followed.
// QSaveFile is not used for this: it reports a commit as done when its final flush fails.
#pragma once

#include <QIODevice>
#include <QString>

class TSafeFile : public QIODevice {
public:
  explicit TSafeFile(QString FileName);
  // The target named as the system spells it, byte for byte (a name that is not valid in the
  // locale's charset, as a command line may give, is written under that very name).
  struct TNativeName {
    QByteArray Bytes;
  };
  explicit TSafeFile(TNativeName Native);
  ~TSafeFile() override; // an uncommitted new file goes

  QString fileName() const { return FTarget; }

  // Only QIODevice::WriteOnly is accepted. The new file takes the mode of the file it replaces,
  // else 0666 less the umask, unless SetPermissions named one.
  bool open(OpenMode Mode) override;
  // Syncs, closes and renames over the target; False with errorString() when any step fails, and
  // then the target is as it was.
  bool commit();
  // Drops what was written; the target stays as it was.
  void cancelWriting();

  // The mode of the new file whatever the old one had (for files that hold secrets).
  void SetPermissions(unsigned Mode) { FMode = int(Mode); }
  // For a folder that lets its existing files be written but no file be made: the target is
  // then written in place, which cannot keep its old content on failure.
  void setDirectWriteFallback(bool Enabled) { FDirectFallback = Enabled; }

  // Whether a step failed (errorString() then holds the system's reason).
  bool HasFailed() const { return FFailed; }

  bool isSequential() const override { return true; }

protected:
  qint64 readData(char *Data, qint64 MaxSize) override;
  qint64 writeData(const char *Data, qint64 Size) override;

private:
  bool fail(int Error);
  void discard();

  QString FTarget;
  QByteArray FNativeTarget;
  QByteArray FTemp; // empty when the target is written in place
  int FFd = -1;
  int FMode = -1;
  bool FDirectFallback = false;
  bool FFailed = false;
  QString FReason;
};

// The system's own words for an error number (Qt's catalogue words a few errors its own way and
// leaves the rest in English, and its file objects say "Unknown error" for a write cut short).
QString SystemErrorText(int Error);

// Writes Data as the whole new content of FileName through a TSafeFile; EFileError with Message
// (its "%1" the file name) followed by the system's reason when it fails.
void WriteFileReplacing(const QString &FileName, const QByteArray &Data,
                        const QString &Message = QStringLiteral("Не вдалося записати файл %1"));

// Copies Source over Target the same way, a piece at a time (a backup may be larger than the
// memory at hand). EFileError names the file that failed and the system's reason. Mode, when
// given, is the new file's mode (see TSafeFile::SetPermissions).
void CopyFileReplacing(const QString &Source, const QString &Target, int Mode = -1);
// The same with the target as the system spells it, byte for byte.
void CopyFileReplacingNative(const QString &Source, const QByteArray &NativeTarget, int Mode = -1);

// Whether a TSafeFile could replace the target now, checked before work whose account it is to
// hold is done: its name within the system's limit, its folder there and open to a new file, no
// folder at its name. EFileError "Не вдалося записати файл <target>: <the system's reason>"
// otherwise. Nothing is left behind either way.
void CheckReplaceableNative(const QByteArray &NativeTarget);
