/*
 * Checks that WriteFileReplacing, CopyFileReplacing, CopyFileReplacingNative and TSafeFile either
 * fully replace a file or keep the old file whole, with no stray file left beside it. Failures
 * come from a folder that TFullFolder fills, from a lowered RLIMIT_FSIZE, from a missing folder or
 * source, and from a TSafeFile dropped without commit. Each failure must raise EFileError carrying
 * the system's reason. Other cases check three things: a symbolic link at the target is replaced
 * and not followed, odd or maximal names are written under their exact bytes, and the permission
 * bits of the result are as expected. The helpers readAll, writePlain and entries compare contents
 * and folder listings before and after.
 */
#include "platform/SafeFile.h"

#include "platform/Exceptions.h"
#include "platform/Registry.h"

#include "FullFolder.h"
#include "ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &Path) {
  QFile f(Path);
  // An unreadable or absent file yields "<missing>" instead of an empty array, so a vanished
  // target never equals any expected content.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writePlain(const QString &Path, const QByteArray &Data) {
  QFile f(Path);
  // A failing ASSERT here returns only from this helper, not from the calling test, which goes on
  // with whatever was written.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(Data), Data.size());
}

QStringList entries(const QString &Folder) {
  // Hidden and system entries are listed too, so a dot-named leftover of a failed write shows up.
  // Sorting by name lets two listings compare as lists.
  return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A user's earlier file of 3,000 bytes and a new content that does not fit beside it.
const QByteArray oldContent = QByteArray(3000, 'o');
// 512 * 1024 = 524288 bytes, far above the 65536-byte file-size limit used below, so that write
// must fail while the 3000-byte old file stays under it.
const QByteArray newContent = QByteArray(512 * 1024, 'n');

// One way of replacing a file: replace gets the target and a source path, and cases that write
// from memory ignore the source.
struct FullDiskCase {
  const char *title;
  std::function<void(const QString &Target, const QString &Source)> replace;
};

// Each way the program replaces a user's file, on a full disk: the exception carries the system's
// reason, the old file is whole, and nothing of the attempt is left beside it.
TEST(SafeFile, AFullDiskKeepsTheOldFileAndSaysWhy) {
  // The piecewise case writes 64 * 8192 = 524288 bytes, all of newContent. Every write and the
  // commit are checked, so a short write or a failed commit becomes an EFileError with the
  // device's error string.
  const FullDiskCase cases[] = {
      {"whole content",
       [](const QString &T, const QString &) { WriteFileReplacing(T, newContent); }},
      {"a copy", [](const QString &T, const QString &S) { CopyFileReplacing(S, T); }},
      {"a device written piece by piece",
       [](const QString &T, const QString &) {
         TSafeFile f(T);
         if (!f.open(QIODevice::WriteOnly))
           throw EFileError(f.errorString());
         for (int i = 0; i < 64; ++i)
           if (f.write(newContent.left(8192)) != 8192)
             throw EFileError(f.errorString());
         if (!f.commit())
           throw EFileError(f.errorString());
       }},
  };
  // Each case builds its own TFullFolder, so one case's filling does not carry into the next.
  for (const FullDiskCase &c : cases) {
    SCOPED_TRACE(c.title);
    TFullFolder full;
    // GTEST_SKIP here ends the whole test, not just this case.
    if (!full.InProcess())
      GTEST_SKIP() << "no file system may be mounted here and the write fault is not loaded";
    QTemporaryDir sourceDir;
    const QString source = sourceDir.filePath(QStringLiteral("source"));
    // The source lives in a separate temporary folder outside the full one, so in the copy case
    // only writing fails, not reading.
    writePlain(source, newContent);
    const QString target = full.FilePath(QStringLiteral("run.log"));
    // The old content goes in before Fill, while there is still room for it.
    writePlain(target, oldContent);
    full.Fill();
    // The listing is taken after Fill, so whatever filling created counts as expected, and any
    // extra entry afterwards is a leftover of the attempt.
    const QStringList before = entries(full.Path());
    try {
      c.replace(target, source);
      // Reached only when replace returned without throwing.
      ADD_FAILURE() << "the replacement was reported as done";
    } catch (const EFileError &e) {
      // The reason need only appear somewhere in the message, which may also hold other text such
      // as the file name.
      EXPECT_TRUE(e.Message().contains(TFullFolder::Reason())) << e.Message().toStdString();
    }
    EXPECT_EQ(readAll(target), oldContent);
    EXPECT_EQ(entries(full.Path()), before);
  }
}

// A caller's file-size limit (which any user may set) makes a write fail with EFBIG once the
// program ignores SIGXFSZ, as it does: the same path as a full disk, open to every test run.
TEST(SafeFile, AFileSizeLimitKeepsTheOldFileAndSaysWhy) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("HKEY_CURRENT_USER.json"));
  writePlain(target, oldContent);
  // Ignoring SIGXFSZ turns a write past the limit into an EFBIG error instead of a signal that
  // would end the process. The previous handler is kept for restoring.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit drops, to 65536 bytes, and the hard limit stays; writing 524288 bytes must
  // therefore fail partway.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Stays empty if nothing is thrown, so both contains checks below then fail.
  QString message;
  try {
    WriteFileReplacing(target, newContent);
  } catch (const EFileError &e) {
    message = e.Message();
  }
  // The limit and handler are restored right after the call and before any check, so the rest of
  // the run writes without them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(message.contains(QString::fromLocal8Bit(strerror(EFBIG)))) << message.toStdString();
  EXPECT_TRUE(message.contains(target)) << message.toStdString();
  EXPECT_EQ(readAll(target), oldContent);
  // Only the target may remain; a temporary file beside it would make the list longer.
  EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("HKEY_CURRENT_USER.json")});
}

TEST(SafeFile, ALinkAtTheTargetIsReplacedNeverFollowed) {
  QTemporaryDir dir;
  const QString victim = dir.filePath(QStringLiteral("victim"));
  writePlain(victim, oldContent);
  const QString target = dir.filePath(QStringLiteral("out.pdt"));
  // On this platform QFile::link makes a symbolic link, so target points at victim.
  ASSERT_TRUE(QFile::link(victim, target));
  CopyFileReplacing(victim, dir.filePath(QStringLiteral("copy"))); // a source through a name
  // Writing through the link must replace the link itself; victim keeps its 3000 bytes.
  WriteFileReplacing(target, QByteArray("new"));
  EXPECT_EQ(readAll(victim), oldContent);
  EXPECT_FALSE(QFileInfo(target).isSymLink());
  EXPECT_EQ(readAll(target), QByteArray("new"));
  // A dangling link too: nothing is made where it points.
  const QString nowhere = dir.filePath(QStringLiteral("nowhere"));
  const QString dangling = dir.filePath(QStringLiteral("dangling"));
  ASSERT_TRUE(QFile::link(nowhere, dangling));
  // The link points at a name that does not exist; the write must turn dangling into a regular
  // file and create nothing at nowhere.
  WriteFileReplacing(dangling, QByteArray("x"));
  EXPECT_FALSE(QFileInfo::exists(nowhere));
  EXPECT_EQ(readAll(dangling), QByteArray("x"));
}

// The entries of Folder as the system lists them (names the locale cannot decode included).
int namesIn(const QString &Folder) {
  int count = 0;
  // If the folder cannot be opened the count stays 0.
  if (DIR *dir = opendir(QFile::encodeName(Folder).constData())) {
    while (const dirent *entry = readdir(dir))
      count += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
    closedir(dir);
  }
  return count;
}

TEST(SafeFile, ATargetNameAtTheLimitOrNotInTheCharsetIsWrittenUnderThatName) {
  QTemporaryDir dir;
  const struct {
    const char *What;
    QByteArray Name;
  } cases[] = {
      {"240 bytes", QByteArray(240, 'l')},
      {"255 bytes, the longest a name may be", QByteArray(255, 'l')},
      {"254 bytes of two-byte letters", QByteArray("ж").repeated(127)},
      {"bytes that are not UTF-8", QByteArray("log-\xff\xfe.zip")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    // The target is built as raw bytes, so a name that is not valid UTF-8 reaches the call
    // unchanged.
    const QByteArray target = QFile::encodeName(dir.path()) + '/' + c.Name;
    const QString source = dir.filePath(QStringLiteral("source"));
    // The source is rewritten in each case with the 7 bytes of "content", which is the size
    // checked below.
    writePlain(source, QByteArray("content"));
    CopyFileReplacingNative(source, target);
    // Read back by the very bytes of the name, and nothing else was left beside it.
    struct stat info {};
    ASSERT_EQ(stat(target.constData(), &info), 0);
    EXPECT_EQ(info.st_size, 7);
    // 2 means the source plus the target.
    EXPECT_EQ(namesIn(dir.path()), 2) << "a file was left beside it";
    // Removing the target brings the folder back to just the source, so the next case's count is
    // again 2.
    ASSERT_EQ(unlink(target.constData()), 0);
  }
}

TEST(SafeFile, TheNewFileKeepsTheOldModeOrTakesTheUmasks) {
  QTemporaryDir dir;
  const QString kept = dir.filePath(QStringLiteral("kept"));
  writePlain(kept, oldContent);
  // 0640 differs from the 0644 a new file gets under mask 022, so a kept mode can be told apart
  // from a fresh one.
  ASSERT_EQ(chmod(QFile::encodeName(kept).constData(), 0640), 0);
  const QString fresh = dir.filePath(QStringLiteral("fresh"));
  // umask returns the previous mask; it is restored before any ASSERT below, so a failure cannot
  // leave the process with 022.
  const mode_t mask = umask(022);
  WriteFileReplacing(kept, QByteArray("a"));
  WriteFileReplacing(fresh, QByteArray("b"));
  TSafeFile secret(dir.filePath(QStringLiteral("secret")));
  secret.SetPermissions(0600);
  // The chain stops at the first failing step, and the result is checked only after the mask is
  // restored.
  const bool secretWritten =
      secret.open(QIODevice::WriteOnly) && secret.write("c", 1) == 1 && secret.commit();
  umask(mask);
  ASSERT_TRUE(secretWritten) << secret.errorString().toStdString();
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(kept).constData(), &info), 0);
  // 07777 keeps the permission and set-id/sticky bits and drops the file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(QFile::encodeName(fresh).constData(), &info), 0);
  // 0644 is 0666 with the group and other write bits cleared by mask 022.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  ASSERT_EQ(stat(QFile::encodeName(secret.fileName()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(SafeFile, FailuresBeforeWritingNameTheReason) {
  QTemporaryDir dir;
  // Two missing folder levels make creating the file fail with ENOENT.
  const QString missingFolder = dir.filePath(QStringLiteral("no/such/file"));
  try {
    WriteFileReplacing(missingFolder, QByteArray("x"));
    ADD_FAILURE() << "a file in a missing folder was reported as written";
  } catch (const EFileError &e) {
    // The exact text is the Ukrainian phrase, the path, then strerror(ENOENT) decoded from the
    // locale.
    EXPECT_EQ(e.Message(), QStringLiteral("Не вдалося записати файл %1: %2")
                               .arg(missingFolder, QString::fromLocal8Bit(strerror(ENOENT))));
  }
  const QString absent = dir.filePath(QStringLiteral("absent"));
  try {
    CopyFileReplacing(absent, dir.filePath(QStringLiteral("t")));
    ADD_FAILURE() << "a missing source was copied";
  } catch (const EFileError &e) {
    // The file named as it is, unquoted, then the reason in Qt's own (translated) words.
    const QString named = QStringLiteral("Не вдалося прочитати файл %1: ").arg(absent);
    // The length check makes sure some reason text follows the named file.
    EXPECT_TRUE(e.Message().startsWith(named) && e.Message().size() > named.size()) << e.what();
  }
  // A failed copy must not create the target.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("t"))));
  // A cancelled or abandoned file leaves nothing behind and the old one as it was.
  const QString target = dir.filePath(QStringLiteral("kept"));
  writePlain(target, oldContent);
  {
    // Leaving this scope without commit must discard "partial" and any temporary file.
    TSafeFile abandoned(target);
    ASSERT_TRUE(abandoned.open(QIODevice::WriteOnly));
    abandoned.write("partial");
  }
  EXPECT_EQ(readAll(target), oldContent);
  EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("kept")});
}

// The registry store on a full disk keeps what it held, and the writer of a value is told.
TEST(SafeFile, TheRegistryStoreSurvivesAFullDisk) {
  TFullFolder full;
  if (!full.InProcess())
    GTEST_SKIP() << "no file system may be mounted here and the write fault is not loaded";
  // The variable makes TRegistry keep its store in the full folder, as the hive path below
  // assumes.
  ScopedEnv env{"TOVEK_REGISTRY_DIR", QFile::encodeName(full.Path())};
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Dalmek"), true));
  // Written before Fill, so "Kept" lands while there is still room.
  reg.WriteString(QStringLiteral("Kept"), QStringLiteral("old"));
  const QString hive = full.FilePath(QStringLiteral("HKEY_CURRENT_USER.json"));
  const QByteArray before = readAll(hive);
  full.Fill();
  try {
    // A value of 200 * 1024 = 204800 characters cannot fit once the folder is full.
    reg.WriteString(QStringLiteral("Big"), QString(200 * 1024, QLatin1Char('b')));
    ADD_FAILURE() << "the value was reported as written";
  } catch (const ERegistryException &e) {
    EXPECT_TRUE(e.Message().contains(TFullFolder::Reason())) << e.Message().toStdString();
  }
  EXPECT_EQ(readAll(hive), before);
  // A second TRegistry, opening the key without create, must still read the value written before
  // the failure.
  TRegistry again;
  ASSERT_TRUE(again.OpenKey(QStringLiteral("\\Software\\Dalmek"), false));
  EXPECT_EQ(again.ReadString(QStringLiteral("Kept")), QStringLiteral("old"));
}

} // namespace
