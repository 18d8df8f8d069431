// A folder on a full file system, for tests of what a full disk must not destroy.
//
// Where this process may mount (root, as in CI), a small tmpfs is mounted on a fresh folder: the
// files a test puts there before Fill() stay, and Fill() takes the rest of the space, so that
// writes fail as on a real full disk. Elsewhere the folder is plain and the fault is made at the
// write layer by the faultfs library: fsync and close of files under the folder answer ENOSPC.
// Programs a test runs get that library through Environment(); this process has it only when the
// test program itself runs with it preloaded, and then the library is used even by root, so that
// both ways are tried.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class TFullFolder {
public:
  // Size: the mounted file system's size, as tmpfs takes it ("256k", "64m").
  explicit TFullFolder(const char *Size = "256k");
  ~TFullFolder();
  TFullFolder(const TFullFolder &) = delete;
  TFullFolder &operator=(const TFullFolder &) = delete;

  QString Path() const { return FPath; }
  QString FilePath(const QString &Name) const { return FPath + QLatin1Char('/') + Name; }
  bool Mounted() const { return FMounted; }
  // Whether writes of this process under the folder fail once it is filled.
  bool InProcess() const { return FMounted || FaultLoaded(); }
  // Takes the space that is left (mounted), or arms the write-layer fault.
  void Fill();
  // Gives back the space Fill() took (mounted), or disarms the write-layer fault.
  void Free();
  // The environment for a program run on the full folder.
  QProcessEnvironment
  Environment(QProcessEnvironment Base = QProcessEnvironment::systemEnvironment()) const;
  // The system's words for the fault, which a message must carry.
  static QString Reason();
  static bool FaultLoaded();

private:
  QTemporaryDir FDir;
  QString FPath;
  bool FMounted = false;
  bool FArmed = false;
};
