/*
 * Loads a shared library only after checking the file it has opened, then gives the loader that
 * same descriptor through its /proc/self/fd name. Open first closes any library loaded before.
 * Close unloads the library and then closes the kept descriptor. Symbol looks names up in the
 * current handle.
 */
#include "platform/SharedLibrary.h"

#include <QFile>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

bool TCheckedLibrary::Open(const QString &FileName) {
  Close();
  FError.clear();
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the
  // checks below see the file itself.
  const int fd = open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    FError = QString::fromLocal8Bit(strerror(errno));
    return false;
  }
  struct stat st {};
  // The file must be a regular file owned by the effective user, with no write bit for group or
  // others.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    FError = QStringLiteral("файл %1 не є звичайним файлом цього користувача, закритим для запису "
                            "іншим")
                 .arg(FileName);
    return false;
  }
  FHandle = dlopen(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                   RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char *reason = dlerror();
    FError = reason ? QString::fromLocal8Bit(reason) : QString();
    // The loader's words ("failed to map segment") do not say what the operator must change.
    struct statvfs volume {};
    // Only when the file's volume is mounted noexec is the loader's message wrapped in the
    // operator's explanation; otherwise the loader's own words stand.
    if (fstatvfs(fd, &volume) == 0 && (volume.f_flag & ST_NOEXEC) != 0)
      FError = QStringLiteral("тимчасовий каталог (змінна TEMP), що містить файл %1, розміщено "
                              "на томі, змонтованому з параметром noexec, з якого бібліотеки не "
                              "завантажуються. TEMP має дозволяти завантаження бібліотек: вкажіть "
                              "у TEMP каталог на іншому томі (%2)")
                   .arg(FileName, FError);
    close(fd);
    return false;
  }
  // Kept open until Close, which unloads the library before it closes the descriptor.
  FFd = fd;
  return true;
}

void TCheckedLibrary::Close() {
  if (FHandle)
    dlclose(FHandle);
  FHandle = nullptr;
  if (FFd >= 0)
    close(FFd);
  FFd = -1;
}

void *TCheckedLibrary::Symbol(const char *Name) const {
  return FHandle ? dlsym(FHandle, Name) : nullptr;
}
