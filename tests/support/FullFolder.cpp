/*
 * Puts TFullFolder to work. The constructor makes the folder and, when running as root without
 * faultfs loaded, mounts a tmpfs there. If that mount fails, the folder falls back to the
 * write-layer fault. Fill either uses up the tmpfs or arms the fault by naming the folder in
 * TOVEK_FAULT_DIR. Free and the destructor undo whichever of these is still in effect. Environment
 * hands the preload to child programs only in the unmounted case.
 */
#include "FullFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// With RTLD_DEFAULT the symbol is found only if the faultfs library is already loaded into this
// process.
bool TFullFolder::FaultLoaded() { return dlsym(RTLD_DEFAULT, "tovek_faultfs_present"); }

TFullFolder::TFullFolder(const char *Size) {
  FPath = QDir(FDir.path()).canonicalPath() + QStringLiteral("/full");
  QDir().mkpath(FPath);
  const QByteArray options = QByteArray("size=") + Size + ",mode=0777";
  if (!FaultLoaded() && geteuid() == 0)
    FMounted = mount("tovek-full", QFile::encodeName(FPath).constData(), "tmpfs",
                     MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

TFullFolder::~TFullFolder() {
  if (FArmed && !FMounted)
    qunsetenv("TOVEK_FAULT_DIR");
  if (FMounted)
    umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
}

void TFullFolder::Fill() {
  FArmed = true;
  if (!FMounted) {
    qputenv("TOVEK_FAULT_DIR", QFile::encodeName(FPath));
    return;
  }
  const int fd = ::open(QFile::encodeName(FilePath(QStringLiteral(".filler"))).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  const QByteArray block(4096, 'x');
  // Blocks are written until write returns 0 or fails, which on the tmpfs means ENOSPC.
  while (::write(fd, block.constData(), size_t(block.size())) > 0) {
  }
  // The last pages: a tmpfs may still take a few bytes less than a block.
  while (::write(fd, "x", 1) > 0) {
  }
  ::close(fd);
}

void TFullFolder::Free() {
  if (FMounted)
    QFile::remove(FilePath(QStringLiteral(".filler")));
  else if (FArmed)
    qunsetenv("TOVEK_FAULT_DIR");
  FArmed = false;
}

QProcessEnvironment TFullFolder::Environment(QProcessEnvironment Base) const {
  if (FArmed && !FMounted) {
    Base.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTFS_PATH));
    Base.insert(QStringLiteral("TOVEK_FAULT_DIR"), FPath);
  }
  return Base;
}

QString TFullFolder::Reason() { return QString::fromLocal8Bit(strerror(ENOSPC)); }
