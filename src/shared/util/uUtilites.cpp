#include "shared/util/uUtilites.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Services.h"
#include "shared/lib/libDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

uint32_t BytesToKBytes(uint32_t N) { return N == 0 ? 0 : uint32_t(N + 4095u) >> 10; }

uint32_t BytesToMBytes(uint32_t N) { return BytesToKBytes(BytesToKBytes(N)); }

namespace {

QString decodeOutput(const QByteArray &bytes) { return FromCharset(bytes, ConsoleCharset()); }

void readChunk(TChildProcess &child, QStringList &output) {
  const QByteArray chunk = child.ReadOutput();
  if (!chunk.isEmpty())
    output.append(decodeOutput(chunk));
}

} // namespace

int RunProcessWithOutput(const QString &CommandLine, QStringList *Output,
                         const TProgressEvent &OnProgress) {
  TOVEK_ASSERT(Output != nullptr, QStringLiteral("RunProcessWithOutput: Output is not assigned"));
  TOVEK_ASSERT(bool(OnProgress), QStringLiteral("RunProcessWithOutput: OnProgress is required"));
  int result = -1;
  OnProgress(0);

  const QStringList argv = TChildProcess::SplitCommandLine(CommandLine);
  if (argv.isEmpty()) {
    OnProgress(100);
    return result;
  }
  TChildProcess child(argv);
  child.SetCaptureOutput(true);
  if (!child.Start()) {
    OnProgress(100);
    return result;
  }
  int counter = 0;
  while (!child.WaitFor(2000)) {
    readChunk(child, *Output);
    OnProgress(counter++);
  }
  result = child.ExitCode() == 0 ? 0 : -1;
  readChunk(child, *Output);
  OnProgress(100);
  return result;
}

int ExecAndWait(const QString &CommandLine, const TProgressEvent &OnProgress) {
  const QStringList argv = TChildProcess::SplitCommandLine(CommandLine);
  if (argv.isEmpty())
    return -1;
  TChildProcess child(argv);
  if (!child.Start())
    return -1;
  if (!child.WaitFor(5000)) {
    do {
      if (OnProgress)
        OnProgress(0);
    } while (!child.WaitFor(5000));
  }
  const int result = child.ExitCode();
  if (OnProgress)
    OnProgress(100);
  return result;
}

int ExtractVersionPart(QString &S) {
  const qsizetype dot = S.indexOf(QLatin1Char('.'));
  int result = 0;
  if (dot >= 0) {
    bool ok = false;
    result = S.left(dot).toInt(&ok);
    if (!ok)
      result = 0;
    S.remove(0, dot + 1);
  } else {
    bool ok = false;
    result = S.toInt(&ok);
    if (!ok)
      throw EConvertError(QStringLiteral("Частина номера версії \"%1\" не є цілим числом").arg(S));
  }
  return result;
}

namespace {

// ExtractVersionPart over a view, which it moves past the part and its dot: no copy of the
// version is made or shortened.
int takeVersionPart(QStringView &S) {
  const qsizetype dot = S.indexOf(u'.');
  bool ok = false;
  if (dot >= 0) {
    const int result = S.first(dot).toInt(&ok);
    S = S.sliced(dot + 1);
    return ok ? result : 0;
  }
  const int result = S.toInt(&ok);
  if (!ok)
    throw EConvertError(
        QStringLiteral("Частина номера версії \"%1\" не є цілим числом").arg(S.toString()));
  return result;
}

} // namespace

// Over views of the two versions: a package's folders are each compared with every other
// before anything runs, and with copies of the versions cut a part at a time 1,000 folders took
// 14.7 % of the engine's processor time (engine_patch_bench 1000, perf).
int CompareVersions(const QString &A, const QString &B) {
  QStringView a = A;
  QStringView b = B;
  // Differences are taken in 64 bits: parts near the ends of the integer range must not
  // overflow into the wrong sign.
  auto difference = [](qint64 x, qint64 y) {
    return int(std::clamp<qint64>(x - y, INT_MIN, INT_MAX));
  };
  while (a.contains(u'.') && b.contains(u'.')) {
    const int pa = takeVersionPart(a);
    const int pb = takeVersionPart(b);
    if (pa != pb)
      return difference(pa, pb);
  }
  const int pa = takeVersionPart(a);
  const int pb = takeVersionPart(b);
  return difference(pa, pb);
}

QByteArray DerivePassword(const QByteArray &Source) {
  QByteArray result;
  for (qsizetype i = 0; i < Source.size(); i += 2) {
    const uint8_t c = uint8_t(Source[i]);
    const char front = char(uint8_t(c + DerivePasswordOffset));
    const char back = char(uint8_t(c - DerivePasswordOffset));
    if (front == 0 || back == 0)
      // The archive layer takes the password as a C string: a zero byte would cut it short
      // and silently weaken it. The message does not say which character, the text is secret.
      throw Exception(
          QStringLiteral("Пароль пакета містить символ, з якого неможливо утворити пароль архіву"));
    result.prepend(front);
    result.append(back);
  }
  return result;
}

QByteArray DerivePassword(const QString &Source) { return DerivePassword(ToCp1251(Source)); }

QString GetLocalComputerName() { return HostName().left(255); }

qint64 GetFreeDiskSpace(const QString &Path, uint8_t Shift) {
  if (Path.isEmpty())
    return 0;
  // The volume that would hold Path is that of its nearest existing folder.
  QString existing = QFileInfo(Path).absoluteFilePath();
  while (!QFileInfo::exists(existing)) {
    const QString parent = QFileInfo(existing).absolutePath();
    if (parent == existing)
      return 0;
    existing = parent;
  }
  const qint64 bytes = FreeBytesOnVolume(existing);
  if (bytes < 0)
    return 0;
  return Shift >= 63 ? 0 : bytes >> Shift;
}

QString GetTempDir(bool AddBackslash) {
  QString dir = qEnvironmentVariable("TEMP");
  if (dir.isEmpty())
    dir = TempRoot();
  const bool hasSlash = dir.endsWith(QLatin1Char('/'));
  if (AddBackslash && !hasSlash)
    dir += QLatin1Char('/');
  else if (!AddBackslash && hasSlash && dir.size() > 1) // "/" itself stays the root
    dir.chop(1);
  return dir;
}

bool CheckServiceState(const QString &ServiceName, uint8_t Operation, unsigned *ErrorCode) {
  if (ErrorCode)
    *ErrorCode = 0;
  // Checked before the query so that a wrong caller is caught whatever the service's state.
  TOVEK_ASSERT(Operation == SERVICE_CAN_START || Operation == SERVICE_CAN_STOP,
               QStringLiteral("Разработнику: данный режим проверки для сервиса не предусмотрен\n"));
  TServiceState state = TServiceState::ssStopped;
  unsigned error = 0;
  if (!ServiceControl().QueryState(ServiceName, state, error)) {
    if (ErrorCode)
      *ErrorCode = error;
    return false;
  }
  if (Operation == SERVICE_CAN_START)
    return state == TServiceState::ssStopped || state == TServiceState::ssPaused;
  return state == TServiceState::ssRunning || state == TServiceState::ssPaused;
}

bool NetStartService(const QString &ServiceName) {
  if (!CheckServiceState(ServiceName, SERVICE_CAN_START))
    return false;
  unsigned error = 0;
  return ServiceControl().Start(ServiceName, error);
}

bool NetStopService(const QString &ServiceName) {
  if (!CheckServiceState(ServiceName, SERVICE_CAN_STOP))
    return false;
  unsigned error = 0;
  return ServiceControl().Stop(ServiceName, error);
}

uint32_t GetFileSizeByName(const QString &FileName) {
  const QFileInfo info(FileName);
  if (!info.exists() || info.isDir())
    return 0;
  return uint32_t(quint64(info.size()) & 0xFFFFFFFFu);
}

namespace {

void showError(const QString &text) { MessageDlgEx(text, mdtError, MsgButtons({mbkOk})); }

bool confirmed(const QString &text) {
  return MessageDlgEx(text, mdtConfirmation, MsgButtons({mbkOk, mbkCancel})) == mrOk;
}

// Whether a file may be written at Path: a new file can be made in its folder (made with
// O_EXCL under a fresh name, then removed) and, when Path exists, it opens for writing. An
// existing file is opened without truncation, so its content and times stay as they are.
bool canWrite(const QString &Path) {
  const QFileInfo info(Path);
  QByteArray probe =
      QFile::encodeName(info.absolutePath() + QStringLiteral("/.tovek-probe-XXXXXX"));
  const int probeFd = mkstemp(probe.data());
  if (probeFd < 0)
    return false;
  ::close(probeFd);
  ::unlink(probe.constData());

  if (info.exists() || info.isSymLink()) {
    const int fd = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      return false;
    ::close(fd);
  }
  return true;
}

} // namespace

bool CheckFileForWrite(const QString &FileName) {
  // 1. Free space. A relative name has no volume of its own.
  if (FileName.isEmpty() || QDir::isRelativePath(FileName) ||
      GetFreeDiskSpace(QFileInfo(FileName).absolutePath(), 10) <= 0) {
    showError(QStringLiteral("Диск заповнено або він захищений від запису."));
    return false;
  }

  // 2. The folder.
  const QString folder = QFileInfo(FileName).absolutePath();
  if (!QFileInfo(folder).isDir()) {
    if (!confirmed(QStringLiteral("Директорія %1 не існує.\nСтворити директорію?").arg(folder)))
      return false;
    if (!QDir().mkpath(folder)) {
      showError(QStringLiteral("Неможливо створити директорію."));
      return false;
    }
  }

  // 3. An existing file.
  if (QFileInfo::exists(FileName) &&
      !confirmed(QStringLiteral("Файл %1 вже існує.\nБажаєте перезаписати?").arg(FileName)))
    return false;

  // 4. The test.
  if (!canWrite(FileName)) {
    showError(QStringLiteral("Неможливо створити або редагувати файл %1.").arg(FileName));
    return false;
  }
  return true;
}
