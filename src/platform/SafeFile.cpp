#include "platform/SafeFile.h"

#include "platform/Exceptions.h"
#include "platform/WaitHook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The new file's name beside the target (both as the system spells them): hidden, and random
// so that two writers of one target (or a name planted in advance) never meet. A target whose
// name leaves no room for the additions within the system's limit of a name gets a name of
// the program's own: a legal target name is never refused for its temporary companion.
QByteArray tempNameFor(const QByteArray &Target) {
  const qsizetype slash = Target.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray() : Target.left(slash + 1);
  const QByteArray name = Target.mid(slash + 1);
  const QByteArray random =
      QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
  constexpr qsizetype nameMax = 255;
  const QByteArray ownName = "." + name + "." + random + ".tmp";
  return folder + (ownName.size() <= nameMax ? ownName : ".tovek." + random + ".tmp");
}

// The folder that holds Target, as the system spells it.
QByteArray folderOf(const QByteArray &Target) {
  const qsizetype slash = Target.lastIndexOf('/');
  return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : Target.left(slash);
}

} // namespace

QString SystemErrorText(int Error) {
  char buffer[256] = {};
  return QString::fromLocal8Bit(strerror_r(Error, buffer, sizeof buffer));
}

TSafeFile::TSafeFile(QString FileName)
    : FTarget(std::move(FileName)), FNativeTarget(QFile::encodeName(FTarget)) {}

TSafeFile::TSafeFile(TNativeName Native)
    : FTarget(QFile::decodeName(Native.Bytes)), FNativeTarget(std::move(Native.Bytes)) {}

TSafeFile::~TSafeFile() { discard(); }

bool TSafeFile::fail(int Error) {
  // The new file goes first: closing the device may clear its error text.
  discard();
  FReason = SystemErrorText(Error);
  setErrorString(FReason);
  FFailed = true;
  return false;
}

bool TSafeFile::open(OpenMode Mode) {
  if (isOpen() || (Mode & ~(Truncate | Unbuffered)) != WriteOnly) {
    setErrorString(QStringLiteral("Invalid open mode"));
    return false;
  }
  FFailed = false;
  FReason.clear();
  FTemp.clear();
  const QByteArray &target = FNativeTarget;
  // The old file's mode goes to the new one; a link in its place lends nothing, it is replaced.
  struct stat old {};
  int mode = FMode;
  if (mode < 0 && lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
    mode = int(old.st_mode & 07777);
  // O_EXCL: a name someone else made (a file or a link) is never written through.
  int error = 0;
  for (int attempt = 0; attempt < 16 && FFd < 0; ++attempt) {
    const QByteArray temp = tempNameFor(FNativeTarget);
    FFd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    error = errno;
    if (FFd >= 0)
      FTemp = temp;
    else if (error != EEXIST)
      break;
  }
  if (FFd < 0 && FDirectFallback && (error == EACCES || error == EPERM || error == EROFS)) {
    // Written in place: still never through a link.
    FFd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    error = errno;
  }
  if (FFd < 0)
    return fail(error);
  if (mode >= 0 && !FTemp.isEmpty() && fchmod(FFd, mode_t(mode)) != 0) {
    return fail(errno);
  }
  return QIODevice::open(WriteOnly | Unbuffered);
}

qint64 TSafeFile::readData(char *, qint64) { return -1; }

qint64 TSafeFile::writeData(const char *Data, qint64 Size) {
  if (FFailed || FFd < 0)
    return -1;
  qint64 done = 0;
  while (done < Size) {
    // A file-size limit ends here as EFBIG, the program ignoring SIGXFSZ.
    const ssize_t n = ::write(FFd, Data + done, size_t(Size - done));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // Kept for commit, which drops the new file: a device is not closed inside its write.
      FFailed = true;
      FReason = SystemErrorText(errno);
      setErrorString(FReason);
      return -1;
    }
    done += n;
  }
  return done;
}

bool TSafeFile::commit() {
  if (!isOpen() || FFd < 0) {
    setErrorString(QStringLiteral("The file is not open"));
    return false;
  }
  if (FFailed) {
    discard();
    setErrorString(FReason);
    return false;
  }
  // A full disk may show only now: a file system that allocates late (or over the network)
  // reports it at sync or at close, and either means the new file is not whole.
  int error = 0;
  if (fsync(FFd) != 0 && errno != EINVAL) // EINVAL: a file that cannot be synced at all
    error = errno;
  const int fd = FFd;
  FFd = -1; // closed even when close fails
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && !FTemp.isEmpty() && ::rename(FTemp.constData(), FNativeTarget.constData()) != 0)
    error = errno;
  if (error != 0)
    return fail(error);
  if (!FTemp.isEmpty()) {
    FTemp.clear();
    // The rename itself lasts through a crash once the folder is synced. Its failure is not
    // reported: the new file is in place already, and saying otherwise would be untrue.
    const int dir = ::open(folderOf(FNativeTarget).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      ::close(dir);
    }
  }
  QIODevice::close();
  return true;
}

void TSafeFile::cancelWriting() { discard(); }

void TSafeFile::discard() {
  if (FFd >= 0) {
    ::close(FFd); // what it held is dropped anyway
    FFd = -1;
  }
  if (!FTemp.isEmpty()) {
    ::unlink(FTemp.constData());
    FTemp.clear();
  }
  if (isOpen())
    QIODevice::close();
}

void WriteFileReplacing(const QString &FileName, const QByteArray &Data, const QString &Message) {
  TSafeFile file(FileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(Data) != Data.size() || !file.commit())
    throw EFileError(Message.arg(FileName) + QStringLiteral(": ") + file.errorString());
}

void CopyFileReplacing(const QString &Source, const QString &Target, int Mode) {
  CopyFileReplacingNative(Source, QFile::encodeName(Target), Mode);
}

void CopyFileReplacingNative(const QString &Source, const QByteArray &NativeTarget, int Mode) {
  QFile source(Source);
  if (!source.open(QIODevice::ReadOnly))
    throw EFileError::CannotRead(Source, source.errorString());
  TSafeFile target(TSafeFile::TNativeName{NativeTarget});
  const QString Target = target.fileName();
  if (Mode >= 0)
    target.SetPermissions(unsigned(Mode));
  const auto cannotWrite = [&] {
    return EFileError(
        QStringLiteral("Не вдалося записати файл %1: %2").arg(Target, target.errorString()));
  };
  if (!target.open(QIODevice::WriteOnly))
    throw cannotWrite();
  constexpr qint64 chunk = 1 << 20;
  while (!source.atEnd()) {
    const QByteArray bytes = source.read(chunk);
    if (bytes.isEmpty() && source.error() != QFileDevice::NoError)
      throw EFileError::CannotRead(Source, source.errorString());
    if (target.write(bytes) != bytes.size())
      throw cannotWrite();
    // A copy of a database file takes seconds: a window waiting for it answers meanwhile.
    ServeWaitHook();
  }
  if (!target.commit())
    throw cannotWrite();
}

void CheckReplaceableNative(const QByteArray &NativeTarget) {
  TSafeFile probe(TSafeFile::TNativeName{NativeTarget});
  const auto refusal = [&probe](const QString &Reason) {
    return EFileError(
        QStringLiteral("Не вдалося записати файл %1: %2").arg(probe.fileName(), Reason));
  };
  // The new file beside the target takes a name of its own when the target's is long, so the
  // target's own name is measured here.
  const QByteArray name = NativeTarget.mid(NativeTarget.lastIndexOf('/') + 1);
  const long nameMax = pathconf(folderOf(NativeTarget).constData(), _PC_NAME_MAX);
  if (name.size() > (nameMax > 0 ? nameMax : 255))
    throw refusal(SystemErrorText(ENAMETOOLONG));
  struct stat target {};
  if (name.isEmpty() || (stat(NativeTarget.constData(), &target) == 0 && S_ISDIR(target.st_mode)))
    throw refusal(SystemErrorText(EISDIR));
  if (!probe.open(QIODevice::WriteOnly))
    throw refusal(probe.errorString());
  probe.cancelWriting();
}
