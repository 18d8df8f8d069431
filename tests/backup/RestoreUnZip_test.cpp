// The ZIP reader the restore unpacks with: directory, options, selection, damaged members,
// unsafe member names, progress and cancel.
#include "RestoreTestSupport.h"

#include "backup/BackupUnZip.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace restoretest;

namespace {

// Each test gets its own temporary folder: the archive is always a.bkp inside it, and dest is only
// a path until UnZip writes under it.
class UnZipTest : public ::testing::Test {
protected:
  QTemporaryDir tmp;
  TVCLUnZip zip;
  QString dest;

  void SetUp() override { dest = tmp.filePath("dest"); }
  // Writes the members, has the reader take in the archive's directory, then sets the destination.
  // A test that needs another destination calls SetDestDir again after this. Calling open again
  // replaces a.bkp, because WriteZip removes the old file first.
  void open(const QList<TMember> &members, bool store = false) {
    WriteZip(tmp.filePath("a.bkp"), members, store);
    zip.SetZipName(tmp.filePath("a.bkp"));
    zip.ReadZip();
    zip.SetDestDir(dest);
  }
};

// The sizes 3000000, 7 and 12 are the uncompressed sizes DirectoryNamesAndSizes expects. The
// description sits at the top level, so its path is empty.
const QList<TMember> Sample = {{"u01/xe/SYSTEM.DBF", QByteArray(3000000, 's')},
                               {"u01/xe/CONTROL.DBF", "control"},
                               {"backup.inf", "[BackUpInfo]"}};

} // namespace

// Each FullName is split at its last '/': Filename is what follows it, and Pathname is what comes
// before it, trailing slash included. So "backup.inf" has the path "". Sizes are uncompressed: the
// 3,000,000 repeated bytes are deflated but still read 3000000. Index 3 is one past Count and
// throws EAssertionFailed instead of giving an empty name.
TEST_F(UnZipTest, DirectoryNamesAndSizes) {
  open(Sample);
  ASSERT_EQ(zip.Count(), 3);
  struct {
    int index;
    const char *full, *file, *path;
    qint64 size;
  } rows[] = {{0, "u01/xe/SYSTEM.DBF", "SYSTEM.DBF", "u01/xe/", 3000000},
              {1, "u01/xe/CONTROL.DBF", "CONTROL.DBF", "u01/xe/", 7},
              {2, "backup.inf", "backup.inf", "", 12}};
  for (const auto &r : rows) {
    EXPECT_EQ(zip.FullName(r.index), r.full);
    EXPECT_EQ(zip.Filename(r.index), r.file);
    EXPECT_EQ(zip.Pathname(r.index), r.path);
    EXPECT_EQ(zip.UnCompressedSize(r.index), r.size);
  }
  // Reads one member into memory by index and writes nothing under dest.
  EXPECT_EQ(zip.UnZipToBuffer(1), "control");
  EXPECT_THROW(zip.FullName(3), EAssertionFailed);
}

// Each case removes dest and reopens the archive, so that files left by one case are not counted
// in the next.
TEST_F(UnZipTest, OptionsDecideWhatIsWrittenWhere) {
  struct Case {
    const char *name;
    bool doAll, recreate, overwrite;
    QList<int> selected;
    int written;
    QStringList present; // relative to dest, with contents checked against the member
    QStringList absent;
  } cases[] = {
      {"everything with its folders",
       true,
       true,
       true,
       {},
       3,
       {"u01/xe/SYSTEM.DBF", "u01/xe/CONTROL.DBF", "backup.inf"},
       {"SYSTEM.DBF"}},
      {"one selected member straight into the folder",
       false,
       false,
       true,
       {1},
       1,
       {"CONTROL.DBF"},
       {"u01/xe/CONTROL.DBF", "SYSTEM.DBF", "backup.inf"}},
      {"existing files kept without overwrite",
       true,
       true,
       false,
       {},
       2,
       {"u01/xe/SYSTEM.DBF", "backup.inf"},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(dest).removeRecursively();
    open(Sample);
    // Only the no-overwrite case plants a file where member 1 would go; that member is then
    // neither written nor counted, so written is 2 of 3.
    if (!c.overwrite)
      WriteTestFile(dest + "/u01/xe/CONTROL.DBF", "mine");
    zip.SetDoAll(c.doAll);
    zip.SetRecreateDirs(c.recreate);
    zip.SetOverwriteAlways(c.overwrite);
    // The selection is cleared first so that only the listed indexes are chosen. With DoAll set
    // the list is empty and the selection plays no part.
    zip.ClearSelected();
    for (int i : c.selected)
      zip.SetSelected(i, true);
    EXPECT_EQ(zip.UnZip(), c.written);
    // A present file is compared with the member whose last path section matches. The flattened
    // "CONTROL.DBF" is therefore checked against the data of u01/xe/CONTROL.DBF. The three
    // filenames in Sample differ, so the match is unique.
    for (const QString &p : c.present) {
      const QString name = p.section('/', -1);
      QByteArray expected;
      for (const TMember &m : Sample)
        if (m.Name.section('/', -1) == name)
          expected = m.Data;
      EXPECT_EQ(ReadTestFile(dest + "/" + p), expected) << p.toStdString();
    }
    for (const QString &p : c.absent)
      EXPECT_FALSE(QFileInfo::exists(dest + "/" + p)) << p.toStdString();
    if (!c.overwrite) {
      EXPECT_EQ(ReadTestFile(dest + "/u01/xe/CONTROL.DBF"), "mine");
    }
  }
}

// "a/../../escaped2.txt" goes into a, back to dest, then one level above it, so it climbs out just
// like "../escaped.txt". Both are reported through OnSkippingFile with srOtherError, under their
// stored names and in archive order. Only ok/file.txt counts toward the 1 returned.
TEST_F(UnZipTest, NamesThatClimbOutAreSkippedAndReported) {
  open({{"../escaped.txt", "x"}, {"a/../../escaped2.txt", "x"}, {"ok/file.txt", "ok"}});
  zip.SetOverwriteAlways(true);
  QStringList skipped;
  zip.OnSkippingFile = [&](int reason, const QString &name) {
    EXPECT_EQ(reason, TVCLUnZip::srOtherError);
    skipped.append(name);
  };
  EXPECT_EQ(zip.UnZip(), 1);
  EXPECT_EQ(skipped, QStringList({"../escaped.txt", "a/../../escaped2.txt"}));
  // tmp is dest's parent, which is where the climbing names would have landed.
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath("escaped.txt")));
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath("escaped2.txt")));
  EXPECT_EQ(ReadTestFile(dest + "/ok/file.txt"), "ok");
}

TEST_F(UnZipTest, DamagedMemberIsReportedAndNeverWritten) {
  const QByteArray payload(5000, 'p');
  // Members are stored uncompressed, so the 5000 payload bytes appear verbatim and indexOf finds
  // them. Changing byte 100 keeps the size the same but breaks the member's CRC.
  WriteZip(tmp.filePath("a.bkp"), {{"good.txt", "good"}, {"bad.dbf", payload}}, true);
  QFile f(tmp.filePath("a.bkp"));
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  const int at = bytes.indexOf(payload);
  ASSERT_GE(at, 0);
  bytes[at + 100] = 'X';
  f.seek(0);
  f.write(bytes);
  f.close();
  zip.SetZipName(tmp.filePath("a.bkp"));
  zip.ReadZip();
  zip.SetDestDir(dest);
  QList<int> bad;
  zip.OnBadCRC = [&](int index) { bad.append(index); };
  // TestAll checks every member without writing anything. It reports index 1 through OnBadCRC and
  // returns false.
  EXPECT_FALSE(zip.TestAll());
  EXPECT_EQ(bad, QList<int>({1}));
  bad.clear();
  zip.SetOverwriteAlways(true);
  // The damaged member must not replace the existing file even with OverwriteAlways set. UnZip
  // counts only good.txt and reports index 1 again.
  WriteTestFile(dest + "/bad.dbf", "previous");
  EXPECT_EQ(zip.UnZip(), 1);
  EXPECT_EQ(bad, QList<int>({1}));
  EXPECT_EQ(ReadTestFile(dest + "/bad.dbf"), "previous");
  // Reading the damaged member into memory throws instead of returning the changed bytes.
  EXPECT_THROW(zip.UnZipToBuffer(1), EBackupZipError);
}

// OnTotalPercentDone starts at 0, ends at 100 and never falls between them.
TEST_F(UnZipTest, ProgressRisesToTheEndAndAThrowingHandlerLeavesNoHalfFile) {
  open(Sample);
  zip.SetOverwriteAlways(true);
  QList<int> seen;
  zip.OnTotalPercentDone = [&](int p) { seen.append(p); };
  EXPECT_EQ(zip.UnZip(), 3);
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.first(), 0);
  EXPECT_EQ(seen.last(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

  QDir(dest).removeRecursively();
  // An exception thrown by the handler leaves UnZip. No file may be left in the folder, hidden
  // ones included, so a partly written temporary file would fail too.
  struct Stop {};
  zip.OnTotalPercentDone = [&](int p) {
    if (p > 0)
      throw Stop{};
  };
  EXPECT_THROW(zip.UnZip(), Stop);
  EXPECT_FALSE(QFileInfo::exists(dest + "/u01/xe/SYSTEM.DBF"));
  EXPECT_EQ(QDir(dest + "/u01/xe").entryList(QDir::Files | QDir::Hidden), QStringList());

  // The first report is 0, so the cancel comes at the first positive value. UnZip then returns 0
  // and leaves CONTROL.DBF unwritten.
  zip.OnTotalPercentDone = [&](int p) {
    if (p > 0)
      zip.CancelTheOperation();
  };
  EXPECT_EQ(zip.UnZip(), 0);
  EXPECT_TRUE(zip.Cancelled());
  EXPECT_FALSE(QFileInfo::exists(dest + "/u01/xe/CONTROL.DBF"));
}

// The same reader is reused for both cases. A file that is not a ZIP reports mode 2 once; a
// missing file reports nothing. Both make ReadZip throw and leave the reader closed.
TEST_F(UnZipTest, UnreadableArchivesAreReported) {
  WriteTestFile(tmp.filePath("notzip.bkp"), "this is not a zip archive at all");
  struct {
    QString file;
    QList<int> modes;
  } cases[] = {{tmp.filePath("notzip.bkp"), {2}}, {tmp.filePath("missing.bkp"), {}}};
  for (const auto &c : cases) {
    QList<int> modes;
    zip.OnInCompleteZip = [&](int m) { modes.append(m); };
    zip.SetZipName(c.file);
    EXPECT_THROW(zip.ReadZip(), EBackupZipError);
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_EQ(modes, c.modes);
  }
}

// The final step of a staged unpacking puts every file in place or none: two members meant for
// one file are refused, and a rename that fails part-way puts back what it had replaced.
TEST_F(UnZipTest, StagedFilesGoInPlaceAllOrNone) {
  struct TCase {
    const char *name;
    QList<TMember> members;
    int sabotaged; // the member whose staged file is taken away before the final step, or -1
    QString error;
  };
  // In the first case RecreateDirs is false, so a/USERS.DBF and b/USERS.DBF both land on live
  // USERS.DBF. In the second, NEW.DBF has no live file, so the folder check also shows that a new
  // file is taken back out.
  const TCase cases[] = {
      {"two members meeting in one file",
       {{"a/USERS.DBF", "users from the archive"}, {"b/USERS.DBF", "a stray 23-byte member"}},
       -1,
       QStringLiteral("Архів містить кілька файлів для файлу \"%1\"; жоден файл не замінено")},
      {"a rename failing half-way",
       {{"a/SYSTEM.DBF", "system from the archive"},
        {"a/USERS.DBF", "users from the archive"},
        {"a/NEW.DBF", "a file the live set lacks"}},
       1,
       QStringLiteral("Не вдалося записати файл \"%1\": No such file or directory")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir live;
    WriteTestFile(live.filePath("SYSTEM.DBF"), "live system");
    WriteTestFile(live.filePath("USERS.DBF"), "live users");
    open(c.members);
    // Overrides the dest that open set, so that the staged files go beside the live ones.
    zip.SetDestDir(live.path());
    zip.SetRecreateDirs(false);
    zip.SetOverwriteAlways(true);
    // With Staged set, each member is written beside its target as NAME.restoring, and UnZip still
    // counts every member. The live files change only in CommitStaged.
    zip.SetStaged(true);
    EXPECT_EQ(zip.UnZip(), c.members.size());
    if (c.sabotaged >= 0) {
      // Filename(1) is USERS.DBF, so live/USERS.DBF.restoring is removed before the commit.
      const QString staged = live.filePath(zip.Filename(c.sabotaged)) + ".restoring";
      ASSERT_TRUE(QFile::remove(staged));
    }
    EXPECT_FALSE(zip.CommitStaged());
    // The failed file is the sabotaged member's target, otherwise USERS.DBF, the file both members
    // meet in.
    const QString failed =
        live.filePath(c.sabotaged >= 0 ? zip.Filename(c.sabotaged) : QStringLiteral("USERS.DBF"));
    EXPECT_EQ(zip.ErrorText(), c.error.arg(failed));
    EXPECT_FALSE(zip.LiveFilesChanged());
    EXPECT_EQ(ReadTestFile(live.filePath("SYSTEM.DBF")), "live system");
    EXPECT_EQ(ReadTestFile(live.filePath("USERS.DBF")), "live users");
    // Only the two live files remain: no NEW.DBF and no staged file, hidden ones included.
    EXPECT_EQ(QDir(live.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"SYSTEM.DBF", "USERS.DBF"}));
  }
}
