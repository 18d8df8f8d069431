// A restore cut short while it puts its files in place (the process gone between two renames)
// leaves its record; the next start settles the files from it: the old ones back while every one
// of them is still there, else the restored ones in place. Never a mix, and never while another
// process holds the lock (its restore is not over).
#include "RestoreTestSupport.h"

#include "backup/BackupUnZip.h"
#include "backup/RestoreRecovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace restoretest;

namespace {

// What a kill between two steps of the commit leaves: the commit stopped right there.
struct TKilled {
  int Step;
};

// The live folder holds SYSTEM.DBF and CONTROL.DBF (old contents); the archive brings new ones of
// both and a REDO.LOG that had no old file. The folder stands in for the server's folder too,
// where the record and the lock are.
class RestoreRecoveryTest : public ::testing::Test {
protected:
  QTemporaryDir tmp;
  QString live;

  void SetUp() override {
    live = tmp.filePath(QStringLiteral("server"));
    ASSERT_TRUE(QDir().mkpath(live));
    WriteTestFile(live + QStringLiteral("/SYSTEM.DBF"), "old system");
    WriteTestFile(live + QStringLiteral("/CONTROL.DBF"), "old control");
  }

  // Unpacks the archive staged and commits it, the process "killed" before step KillAt (-1:
  // never); whether the commit said it was done.
  bool commit(int KillAt) {
    WriteZip(
        tmp.filePath(QStringLiteral("a.bkp")),
        {{"SYSTEM.DBF", "new system"}, {"CONTROL.DBF", "new control"}, {"REDO.LOG", "new redo"}});
    TVCLUnZip zip;
    zip.SetZipName(tmp.filePath(QStringLiteral("a.bkp")));
    zip.ReadZip();
    zip.SetDestDir(live);
    zip.SetOverwriteAlways(true);
    zip.SetStaged(true);
    EXPECT_EQ(zip.UnZip(), 3);
    zip.OnCommitBegins = [this](const QList<TStagedCommitEntry> &Entries) {
      WriteRestoreJournal(live, QString(), Entries);
    };
    zip.OnCommitEnds = [this] { RemoveRestoreJournal(live); };
    zip.OnCommitStep = [KillAt](int Step) {
      if (Step == KillAt)
        throw TKilled{Step};
    };
    try {
      return zip.CommitStaged();
    } catch (const TKilled &) {
      return false;
    }
  }

  QStringList files() const { return QDir(live).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
  QByteArray content(const char *Name) const {
    return ReadTestFile(live + u'/' + QLatin1String(Name));
  }
};

} // namespace

TEST_F(RestoreRecoveryTest, AKilledCommitIsUndoneWhileTheOldFilesAreThereElseFinished) {
  // The steps, in order: SYSTEM.DBF aside (0), in place (1); CONTROL.DBF aside (2), in place
  // (3); REDO.LOG, which had no old file (4, 5); the old SYSTEM.DBF removed (6), the old
  // CONTROL.DBF (7).
  struct TCase {
    const char *Name;
    int KillAt;
    bool Restored; // what the database is afterwards: the restored files, or the old ones
  };
  const TCase cases[] = {
      {"killed before the first live file moved aside", 0, false},
      {"killed with the first live file aside and its new one not in place", 1, false},
      {"killed with one file replaced and the next one aside", 3, false},
      {"killed before a new file that had no old one is in place", 5, false},
      {"killed with every file replaced, the old ones still kept", 6, false},
      {"killed after the first old file was removed", 7, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    for (const QString &name : files())
      if (name != QLatin1String("SYSTEM.DBF") && name != QLatin1String("CONTROL.DBF"))
        QFile::remove(live + u'/' + name);
    WriteTestFile(live + QStringLiteral("/SYSTEM.DBF"), "old system");
    WriteTestFile(live + QStringLiteral("/CONTROL.DBF"), "old control");

    EXPECT_FALSE(commit(c.KillAt));
    ASSERT_TRUE(QFile::exists(RestoreJournalPath(live))) << "the record stays behind a kill";
    const QString told = RecoverInterruptedRestore(live);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Попереднє відновлення бази даних з резервної "
                                               "копії було перервано")))
        << told.toStdString();
    if (c.Restored) {
      EXPECT_TRUE(told.contains(QStringLiteral("Заміну файлів завершено"))) << told.toStdString();
      EXPECT_EQ(files(), (QStringList{"CONTROL.DBF", "REDO.LOG", "SYSTEM.DBF"}));
      EXPECT_EQ(content("SYSTEM.DBF"), "new system");
      EXPECT_EQ(content("CONTROL.DBF"), "new control");
      EXPECT_EQ(content("REDO.LOG"), "new redo");
    } else {
      EXPECT_TRUE(told.contains(QStringLiteral("Файли бази даних повернуто до стану перед тим "
                                               "відновленням")))
          << told.toStdString();
      EXPECT_EQ(files(), (QStringList{"CONTROL.DBF", "SYSTEM.DBF"}));
      EXPECT_EQ(content("SYSTEM.DBF"), "old system");
      EXPECT_EQ(content("CONTROL.DBF"), "old control");
    }
    // Settled once: the next start finds nothing.
    EXPECT_EQ(RecoverInterruptedRestore(live), QString());
  }
}

TEST_F(RestoreRecoveryTest, ACommitThatEndsLeavesNoRecordAndAStartFindsNothing) {
  EXPECT_TRUE(commit(-1));
  EXPECT_FALSE(QFile::exists(RestoreJournalPath(live)));
  EXPECT_EQ(RecoverInterruptedRestore(live), QString());
  EXPECT_EQ(files(), (QStringList{"CONTROL.DBF", "REDO.LOG", "SYSTEM.DBF"}));
  EXPECT_EQ(content("SYSTEM.DBF"), "new system");
}

TEST_F(RestoreRecoveryTest, ARecordOfARestoreStillRunningIsLeftAlone) {
  EXPECT_FALSE(commit(2));
  const QStringList before = files();
  {
    const TInstanceLock running(live);
    ASSERT_TRUE(running.Held());
    EXPECT_EQ(RecoverInterruptedRestore(live), QString());
    EXPECT_EQ(files(), before);
    // A second holder, here or in another process, is refused while the first holds it.
    EXPECT_FALSE(TInstanceLock(live).Held());
  }
  EXPECT_FALSE(RecoverInterruptedRestore(live).isEmpty());
  EXPECT_EQ(content("SYSTEM.DBF"), "old system");
  EXPECT_EQ(content("CONTROL.DBF"), "old control");
}

TEST_F(RestoreRecoveryTest, ARecordThatCannotBeReadChangesNoFile) {
  EXPECT_FALSE(commit(2));
  const QStringList before = files();
  WriteTestFile(RestoreJournalPath(live), "{not json");
  const QString told = RecoverInterruptedRestore(live);
  EXPECT_TRUE(told.contains(QStringLiteral("прочитати його не вдалося; файли бази даних не "
                                           "змінювались")))
      << told.toStdString();
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(QFile::exists(RestoreJournalPath(live)));
}
