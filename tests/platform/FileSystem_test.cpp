/*
 * Calls the platform file-system helpers on real folders made under a QTemporaryDir and on /proc.
 * The process umask is cleared around calls whose exact modes are checked. Free space feeds
 * WriteFailureReason, which replaces the caller's reason only when the volume has no room.
 * UnsafeFolderReason judges a folder together with the folders above it, and CreatePrivateDir and
 * CreatePrivateFolderIn are checked to refuse the very folders it names. Cases that hand a folder
 * or link to another user need chown or lchown, so they run only when geteuid() is 0.
 */
#include "platform/FileSystem.h"

#include "ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// FreeBytesOnVolume gives a positive count for an existing folder and -1 when the volume cannot be
// found.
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
  // A missing path is not walked up to its existing parent: "missing/path" under the temporary
  // folder gives -1 rather than that folder's free space, and so does an empty path.
  EXPECT_EQ(FreeBytesOnVolume(dir.filePath(QStringLiteral("missing/path"))), -1);
  EXPECT_EQ(FreeBytesOnVolume(QString()), -1);
}

// WriteFailureReason takes the file about to be written and the reason the write failed, and
// returns either that reason or a full-disk text.
TEST(FileSystem, WriteFailureReasonNamesAFullDisk) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("member"));
  // A volume with room: the file's own reason stands.
  EXPECT_EQ(WriteFailureReason(file, QStringLiteral("why")), QStringLiteral("why"));
  // A folder that does not exist keeps the given reason too: free space that cannot be measured
  // (-1) is not read as a full disk.
  EXPECT_EQ(WriteFailureReason(QStringLiteral("/no/such/folder/f"), QStringLiteral("why")),
            QStringLiteral("why"));
  // The process file system never has a byte free: it stands for a full disk here.
  ASSERT_EQ(FreeBytesOnVolume(QStringLiteral("/proc")), 0);
  // The full-disk text names the file's folder both as the volume and as the folder, states 0 free
  // bytes and leaves out the caller's "why".
  EXPECT_EQ(
      WriteFailureReason(QStringLiteral("/proc/member"), QStringLiteral("why")),
      QStringLiteral("диск /proc заповнено (вільно 0 байт), файл не вміщується в теці /proc"));
}

// Each optional is the value given to ScopedEnv for TEMP or TMPDIR. An empty array and
// std::nullopt are separate cases.
struct TempRootCase {
  std::optional<QByteArray> temp, tmpdir;
  const char *expected;
};

TEST(FileSystem, TempRootPrefersTempThenTmpdir) {
  // By example: TEMP wins when both are set. Trailing slashes are trimmed, so "/t/tmpdir//" gives
  // "/t/tmpdir". An empty TEMP is passed over like a missing one. A bare "/" stays "/", and with
  // neither set the result is "/tmp".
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
  // Neither "parent" nor "child" exists yet, so success shows the missing parents are made along
  // with the private folder.
  const QString path = dir.filePath(QStringLiteral("parent/child/private"));
  // The mask is cleared so the mode checked below is the one CreatePrivateDir asks for, not one
  // narrowed by the inherited umask. The old mask is put back before the ASSERT, which could
  // return early and leave the process with a zero umask.
  const mode_t oldMask = umask(0);
  const bool created = CreatePrivateDir(path);
  umask(oldMask);
  ASSERT_TRUE(created);
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Only the permission bits are compared: 0700 is read, write and search for the owner and
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // CreatePrivateDir never takes over what is already there: it fails on its own folder a second
  // time, on the existing temporary folder, on a regular file and on a path below that file. An
  // empty path fails as well.
  EXPECT_FALSE(CreatePrivateDir(path));
  EXPECT_FALSE(CreatePrivateDir(dir.path()));
  QFile file(dir.filePath(QStringLiteral("plainfile")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_FALSE(CreatePrivateDir(file.fileName()));
  EXPECT_FALSE(CreatePrivateDir(file.fileName() + QStringLiteral("/below")));
  EXPECT_FALSE(CreatePrivateDir(QString()));
}

TEST(FileSystem, AFolderIsSafeWhenNoOtherUserMayChangeItsEntries) {
  QTemporaryDir dir;
  const QString root = dir.path();
  // mkpath makes the folder, then chmod sets the exact bits, including the sticky bit of 01777,
  // whatever the umask allowed at creation.
  auto folder = [&](const char *Name, mode_t Mode) {
    const QString path = root + QLatin1Char('/') + QString::fromUtf8(Name);
    QDir().mkpath(path);
    EXPECT_EQ(chmod(QFile::encodeName(path).constData(), Mode), 0);
    return path;
  };
  const QString open = folder("open", 0777);
  const QString sticky = folder("sticky", 01777);
  const QString own = folder("own", 0700);
  const QString group = folder("group", 0770);
  // "open/below" is private itself but lies inside "open", which is writable by all and has no
  // sticky bit, so it is refused because of the folder above it.
  const QString below = folder("open/below", 0700);
  const QString link = root + QStringLiteral("/link");
  const QString openLink = root + QStringLiteral("/openlink");
  // "link" leads to the private "own" and "openlink" to "open", so a link is judged by the folder
  // it reaches.
  ASSERT_EQ(symlink(QFile::encodeName(own).constData(), QFile::encodeName(link).constData()), 0);
  ASSERT_EQ(symlink(QFile::encodeName(open).constData(), QFile::encodeName(openLink).constData()),
            0);
  QFile file(root + QStringLiteral("/file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The rows show that 0700 and 01777 pass, while 0777 and 0770 fail for lack of the sticky bit,
  // so write access for the group counts like write access for others. A regular file fails as not
  // a directory.
  const struct {
    QString folder;
    const char *says; // empty: safe
  } cases[] = {
      {own, ""},
      {sticky, ""},
      {link, ""},
      {QStringLiteral("/tmp"), ""},
      {open, "біта sticky немає"},
      {group, "біта sticky немає"},
      {below, "біта sticky немає"},
      {openLink, "біта sticky немає"},
      {file.fileName(), "не є каталогом"},
  };
  int number = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    const QString reason = UnsafeFolderReason(c.folder);
    // A name of its own: the link leads to a folder of another case.
    const QString created = c.folder + QStringLiteral("/private%1").arg(++number);
    // Each row checks both functions on the same folder: where UnsafeFolderReason finds nothing,
    // CreatePrivateDir must succeed inside it, and where it gives a reason, CreatePrivateDir must
    // refuse. The made folder is removed right away so the folder is as before for later rows.
    if (*c.says == 0) {
      EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
      EXPECT_TRUE(CreatePrivateDir(created));
      QDir().rmdir(created);
    } else {
      EXPECT_TRUE(reason.contains(QString::fromUtf8(c.says))) << reason.toStdString();
      EXPECT_FALSE(CreatePrivateDir(created));
    }
  }
  // A folder that does not exist is reported with its own reason rather than passed as safe.
  EXPECT_TRUE(UnsafeFolderReason(root + QStringLiteral("/missing"))
                  .contains(QStringLiteral("недоступний")));
  // The folder at fault is named, also when it lies above the one asked about.
  EXPECT_TRUE(UnsafeFolderReason(below).contains(QStringLiteral("\"%1\"").arg(open)));
  // Only root can hand a folder to another owner. The uid and gid 65534 need only differ from the
  // test's own.
  if (geteuid() == 0) {
    const QString foreign = folder("foreign", 0755);
    ASSERT_EQ(chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    EXPECT_TRUE(UnsafeFolderReason(foreign).contains(QStringLiteral("іншому користувачеві")));
  }
}

// CreatePrivateFolderIn takes a root and a single name, returns the path it made or an empty
// string, and fills reason and rootFault on refusal.
TEST(FileSystem, APrivateFolderIsMadeOnlyWhereNoOtherUserCanChangeTheWay) {
  QTemporaryDir dir;
  const QString root = dir.path();
  auto folder = [&](const char *Name, mode_t Mode) {
    const QString path = root + QLatin1Char('/') + QString::fromUtf8(Name);
    QDir().mkpath(path);
    EXPECT_EQ(chmod(QFile::encodeName(path).constData(), Mode), 0);
    return path;
  };
  auto link = [&](const char *Name, const QString &Target) {
    const QString path = root + QLatin1Char('/') + QString::fromUtf8(Name);
    EXPECT_EQ(symlink(QFile::encodeName(Target).constData(), QFile::encodeName(path).constData()),
              0);
    return path;
  };
  const QString own = folder("own", 0700);
  const QString open = folder("open", 0777);
  const QString sticky = folder("sticky", 01777);
  const QString ownLink = link("ownlink", own);
  // "relative" stores the bare target "own", which the system resolves against the folder holding
  // the link.
  const QString relative = link("relative", QStringLiteral("own"));
  // "twice" leads to "ownlink", so two hops are followed before reaching "own".
  const QString twice = link("twice", ownLink);
  const QString openLink = link("openlink", open);
  struct Case {
    const char *What;
    QString Root;
    const char *Says; // empty: made
    // RootFault is what the out flag must say for the row: each refusing row lays the fault on the
    // root it was given.
    bool RootFault;
  };
  // A vector, not an array, so the root-only rows can be appended below.
  std::vector<Case> cases = {
      {"a folder of this user", own, "", false},
      {"a folder with the sticky bit", sticky, "", false},
      {"a link of this user", ownLink, "", false},
      {"a relative link of this user", relative, "", false},
      {"a link to a link", twice, "", false},
      {"a path that climbs back", own + QStringLiteral("/../own"), "", false},
      {"a folder others may rename in", open, "біта sticky немає", true},
      {"a link to such a folder", openLink, "біта sticky немає", true},
      {"a folder that is a file", root + QStringLiteral("/own/file"), "не є каталогом", true},
  };
  // The file inside "own" is made before the loop, so the row for a folder that is a file finds a
  // regular file there.
  QFile file(own + QStringLiteral("/file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  if (geteuid() == 0) {
    // A link of another user in a folder of this user: its owner may put another in its place
    // only where the folder lets him, but no such link is trusted.
    const QString foreignLink = link("foreignlink", own);
    // lchown changes the link itself, not "own" behind it, so only the link has a foreign owner.
    EXPECT_EQ(lchown(QFile::encodeName(foreignLink).constData(), 65534, 65534), 0);
    cases.push_back({"a link of another user", foreignLink, "належить іншому користувачеві", true});
    const QString foreign = folder("foreign", 0755);
    EXPECT_EQ(chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    cases.push_back({"a folder of another user", foreign, "належить іншому користувачеві", true});
  }
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    const QString name = QStringLiteral("private%1").arg(++number);
    QString reason;
    bool rootFault = false;
    // The mask is cleared so the 07777 check below sees the exact mode asked for. That check also
    // fails on any set-id or sticky bit.
    const mode_t oldMask = umask(0);
    const QString made = CreatePrivateFolderIn(c.Root, name, reason, rootFault);
    umask(oldMask);
    if (*c.Says == 0) {
      ASSERT_FALSE(made.isEmpty()) << reason.toStdString();
      // The returned path is the root as given, made absolute and cleaned, plus the name, with
      // links left in place. For example, "own/../own" comes back as root + "/own/private6", and a
      // link keeps its own name rather than its target's.
      EXPECT_EQ(made,
                QDir::cleanPath(QFileInfo(c.Root).absoluteFilePath()) + QLatin1Char('/') + name);
      struct stat info {};
      ASSERT_EQ(lstat(QFile::encodeName(made).constData(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      // The same name again: an existing folder is never taken over.
      EXPECT_TRUE(CreatePrivateFolderIn(c.Root, name, reason, rootFault).isEmpty());
      // A refusal because the name already exists is not laid on the root, so rootFault stays
      // false.
      EXPECT_FALSE(rootFault);
      QDir().rmdir(made);
    } else {
      EXPECT_TRUE(made.isEmpty());
      EXPECT_TRUE(reason.contains(QString::fromUtf8(c.Says))) << reason.toStdString();
      EXPECT_EQ(rootFault, c.RootFault);
    }
  }
  // Nothing was made behind a refused way.
  EXPECT_TRUE(QDir(open).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  QString reason;
  bool rootFault = false;
  // A name that is empty, holds a slash or is ".." is refused with the invalid-name text even
  // inside a sound root.
  for (const char *bad : {"", "a/b", ".."}) {
    EXPECT_TRUE(CreatePrivateFolderIn(own, QString::fromUtf8(bad), reason, rootFault).isEmpty());
    EXPECT_TRUE(reason.contains(QStringLiteral("недопустима назва"))) << reason.toStdString();
  }
}

// UnsafeFileReason is empty for a 0600 file of this user. It refuses a file others may write, a
// link even when it leads to that safe file, and a folder as not a regular file.
TEST(FileSystem, AFileIsSafeToReadWhenOnlyThisUserMayWriteIt) {
  QTemporaryDir dir;
  const QString own = dir.filePath(QStringLiteral("own"));
  const QString shared = dir.filePath(QStringLiteral("shared"));
  // Each QFile closes when it leaves scope at the end of its pass, so both files exist and are
  // closed before chmod.
  for (const QString &path : {own, shared}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(chmod(QFile::encodeName(own).constData(), 0600), 0);
  ASSERT_EQ(chmod(QFile::encodeName(shared).constData(), 0666), 0);
  const QString link = dir.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(own, link));
  EXPECT_EQ(UnsafeFileReason(own), QString());
  EXPECT_TRUE(UnsafeFileReason(shared).contains(QStringLiteral("закритим для запису іншим")));
  EXPECT_FALSE(UnsafeFileReason(link).isEmpty()) << "a link is never followed";
  EXPECT_TRUE(UnsafeFileReason(dir.path()).contains(QStringLiteral("не є звичайним файлом")));
}

TEST(FileSystem, HostNameIsTheSystemsName) {
  EXPECT_FALSE(HostName().isEmpty());
  // The name must match Qt's machineHostName exactly, not just be present.
  EXPECT_EQ(HostName(), QSysInfo::machineHostName());
}

} // namespace
