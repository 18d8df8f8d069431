#include "platform/FileSystem.h"

#include "ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(FileSystem, FreeBytesOnVolume) {
  QTemporaryDir dir;
  const qint64 free = FreeBytesOnVolume(dir.path());
  EXPECT_GT(free, 0);
  // A file names the volume that holds it just as its folder does: equal within what other
  // processes may write in between.
  QFile file(dir.filePath(QStringLiteral("f")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_NEAR(double(FreeBytesOnVolume(file.fileName())), double(free), 512.0 * 1024 * 1024);
  EXPECT_EQ(FreeBytesOnVolume(dir.filePath(QStringLiteral("missing/path"))), -1);
  EXPECT_EQ(FreeBytesOnVolume(QString()), -1);
}

TEST(FileSystem, WriteFailureReasonNamesAFullDisk) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("member"));
  // A volume with room: the file's own reason stands.
  EXPECT_EQ(WriteFailureReason(file, QStringLiteral("why")), QStringLiteral("why"));
  EXPECT_EQ(WriteFailureReason(QStringLiteral("/no/such/folder/f"), QStringLiteral("why")),
            QStringLiteral("why"));
  // The process file system never has a byte free: it stands for a full disk here.
  ASSERT_EQ(FreeBytesOnVolume(QStringLiteral("/proc")), 0);
  EXPECT_EQ(
      WriteFailureReason(QStringLiteral("/proc/member"), QStringLiteral("why")),
      QStringLiteral("диск /proc заповнено (вільно 0 байт), файл не вміщується в теці /proc"));
}

struct TempRootCase {
  std::optional<QByteArray> temp, tmpdir;
  const char *expected;
};

TEST(FileSystem, TempRootPrefersTempThenTmpdir) {
  const TempRootCase cases[] = {
      {QByteArray("/t/temp"), QByteArray("/t/tmpdir"), "/t/temp"},
      {QByteArray("/t/temp/"), std::nullopt, "/t/temp"},
      {std::nullopt, QByteArray("/t/tmpdir//"), "/t/tmpdir"},
      {QByteArray(""), QByteArray("/t/tmpdir"), "/t/tmpdir"},
      {std::nullopt, std::nullopt, "/tmp"},
      {QByteArray("/"), std::nullopt, "/"},
  };
  for (const TempRootCase &c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv temp("TEMP", c.temp);
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(TempRoot(), QString::fromUtf8(c.expected));
  }
}

TEST(FileSystem, CreatePrivateDirMakesMode0700AndRefusesExistingOnes) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("parent/child/private"));
  const mode_t oldMask = umask(0);
  const bool created = CreatePrivateDir(path);
  umask(oldMask);
  ASSERT_TRUE(created);
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_FALSE(CreatePrivateDir(path));
  EXPECT_FALSE(CreatePrivateDir(dir.path()));
  QFile file(dir.filePath(QStringLiteral("plainfile")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_FALSE(CreatePrivateDir(file.fileName()));
  EXPECT_FALSE(CreatePrivateDir(file.fileName() + QStringLiteral("/below")));
  EXPECT_FALSE(CreatePrivateDir(QString()));
}

TEST(FileSystem, HostNameIsTheSystemsName) {
  EXPECT_FALSE(HostName().isEmpty());
  EXPECT_EQ(HostName(), QSysInfo::machineHostName());
}

} // namespace
