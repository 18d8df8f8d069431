// A restore cut short while it puts its files in place (the process gone between two renames)
// leaves its record; the next start settles the files from it: the old ones back while every one
// of them is still there, else the restored ones in place. Never a mix, also when the settling is
// cut in its own renames, never while another process holds the lock (its restore is not over),
// and never by a record written for another server.
#include "RestoreTestSupport.h"

#include "backup/BackupUnZip.h"
#include "backup/RestoreRecovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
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
  QString archive;
  TRestoreJournal journal;

  void SetUp() override {
    live = tmp.filePath(QStringLiteral("server"));
    archive = tmp.filePath(QStringLiteral("a.bkp"));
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
    journal = BegunRestoreJournal(live, QString(), archive, {live});
    zip.OnCommitBegins = [this](const QList<TStagedCommitEntry> &Entries) {
      for (const TStagedCommitEntry &e : Entries)
        journal.Files.append({e, false});
      journal.State = TRestoreJournal::TState::Commit;
      WriteRestoreJournal(live, journal);
    };
    zip.OnCommitEnds = [this](bool Replaced) {
      journal.State =
          Replaced ? TRestoreJournal::TState::Committed : TRestoreJournal::TState::Begun;
      WriteRestoreJournal(live, journal);
    };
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

  // The live folder's files, the record (which shares the folder here) aside.
  QStringList files() const {
    QStringList names = QDir(live).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(QStringLiteral("tovek-restore.journal"));
    return names;
  }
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
                                               "копії %1 було перервано, коли воно замінювало "
                                               "файли бази даних.")
                                    .arg(archive)))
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

TEST_F(RestoreRecoveryTest, ACommitThatEndsLeavesTheRestoredSetToldAsSuch) {
  EXPECT_TRUE(commit(-1));
  // The restore itself removes the record once the service runs; cut before that, a start says
  // which database the files hold.
  EXPECT_EQ(RecoverInterruptedRestore(live),
            QStringLiteral("Попереднє відновлення бази даних з резервної копії %1 було перервано "
                           "після заміни файлів бази даних: база даних відновлена з резервної "
                           "копії.")
                .arg(archive));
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

namespace {

// Which set the live folder holds: "old", "restored", or "mix" with what is there.
QString setOf(const QStringList &Files, const std::function<QByteArray(const char *)> &Content) {
  if (Files == QStringList{"CONTROL.DBF", "SYSTEM.DBF"} && Content("SYSTEM.DBF") == "old system" &&
      Content("CONTROL.DBF") == "old control")
    return QStringLiteral("old");
  if (Files == QStringList{"CONTROL.DBF", "REDO.LOG", "SYSTEM.DBF"} &&
      Content("SYSTEM.DBF") == "new system" && Content("CONTROL.DBF") == "new control" &&
      Content("REDO.LOG") == "new redo")
    return QStringLiteral("restored");
  return QStringLiteral("mix: ") + Files.join(u' ');
}

} // namespace

// The settling cut at each of its own renames and removals, and cut once more when it goes on:
// the direction it chose first is kept, and the files end as that set.
TEST_F(RestoreRecoveryTest, ARecoveryCutInItsOwnRenamesEndsAsTheSetItChoseFirst) {
  struct TCase {
    const char *Name;
    int KillAt;
    const char *Set;
  };
  const TCase cases[] = {
      {"commit cut with the first live file aside", 1, "old"},
      {"commit cut with one file replaced and the next one aside", 3, "old"},
      {"commit cut before a new file that had no old one is in place", 5, "old"},
      {"commit cut with every file replaced, the old ones still kept", 6, "old"},
      {"commit cut after the first old file was removed", 7, "restored"},
  };
  const auto content = [this](const char *Name) { return this->content(Name); };
  for (const TCase &c : cases) {
    bool ranWhole = false;
    for (int cut = 0; !ranWhole; ++cut) {
      SCOPED_TRACE(
          QStringLiteral("%1, recovery cut at its step %2").arg(c.Name).arg(cut).toStdString());
      ASSERT_LT(cut, 20) << "the settling never ran whole";
      for (const QString &name : files())
        QFile::remove(live + u'/' + name);
      WriteTestFile(live + QStringLiteral("/SYSTEM.DBF"), "old system");
      WriteTestFile(live + QStringLiteral("/CONTROL.DBF"), "old control");
      EXPECT_FALSE(commit(c.KillAt));
      // First settling, cut at its step `cut`; the second cut at its first step.
      for (const int at : {cut, 0}) {
        TRestoreJournal read;
        ASSERT_TRUE(ReadRestoreJournal(live, read));
        QStringList failed;
        try {
          ranWhole = SettleRestoreJournal(live, read, failed,
                                          [at](int Step) {
                                            if (Step == at)
                                              throw TKilled{Step};
                                          }) ||
                     ranWhole;
        } catch (const TKilled &) {
        }
        if (at == cut && ranWhole)
          break;
      }
      const QString told = RecoverInterruptedRestore(live);
      EXPECT_TRUE(told.contains(QLatin1String(c.Set) == QLatin1String("old")
                                    ? QStringLiteral("Файли бази даних повернуто до стану перед "
                                                     "тим відновленням")
                                    : QStringLiteral("Заміну файлів завершено")))
          << told.toStdString();
      EXPECT_EQ(setOf(files(), content).toStdString(), c.Set);
      EXPECT_FALSE(QFile::exists(RestoreJournalPath(live)));
    }
  }
}

// Cut before its commit (while the service stopped or the archive was unpacked), a restore leaves
// its staged copies and partial writes beside the live files: the next start removes them, and
// only them, and says that the files were not changed.
TEST_F(RestoreRecoveryTest, ARestoreCutBeforeItsCommitLeavesTheOldSetAndNoLeftovers) {
  journal = BegunRestoreJournal(live, QString(), archive, {live});
  WriteRestoreJournal(live, journal);
  const QStringList leftovers = {"SYSTEM.DBF.restoring", ".SYSTEM.DBF.restoring.x7Q2pA.tmp",
                                 ".CONTROL.DBF.restoring.Zz91Kd.tmp"};
  const QStringList kept = {".SYSTEM.DBF.Ab12Cd.tmp", "notes.restoring.txt"};
  for (const QString &name : leftovers + kept)
    WriteTestFile(live + u'/' + name, "partial");
  EXPECT_EQ(RecoverInterruptedRestore(live),
            QStringLiteral("Попереднє відновлення бази даних з резервної копії %1 було перервано "
                           "до заміни файлів бази даних: файли не змінювались, база даних та сама, "
                           "що була до нього.")
                .arg(archive));
  QStringList expected = kept + QStringList{"CONTROL.DBF", "SYSTEM.DBF"};
  expected.sort();
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(content("SYSTEM.DBF"), "old system");
}

// A record copied from another server (another folder, or another machine) names files that are
// not this server's: neither a start of the program nor the service's start acts on it.
TEST_F(RestoreRecoveryTest, ARecordOfAnotherServerIsNeverActedOn) {
  EXPECT_FALSE(commit(3));
  const QStringList before = files();
  TRestoreJournal read;
  ASSERT_TRUE(ReadRestoreJournal(live, read));
  for (const bool otherHost : {false, true}) {
    SCOPED_TRACE(otherHost ? "another machine" : "another folder");
    TRestoreJournal foreign = read;
    (otherHost ? foreign.Host : foreign.Instance) = QStringLiteral("/srv/other/server");
    WriteRestoreJournal(live, foreign);
    const QString told = RecoverInterruptedRestore(live);
    EXPECT_TRUE(told.contains(QStringLiteral("зроблений для іншого сервера")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("його не виконано, файли бази даних не змінювались")));
    QString refused;
    EXPECT_TRUE(SettleRestoreJournalForServiceStart(live, refused));
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(QFile::exists(RestoreJournalPath(live)));
  }
}

// The service's start settles a cut commit before its server comes up (and the next start of the
// program says so); it refuses while a commit holds the lock; files a server already ran over
// (marked so) stay as they are: a restore mends them.
TEST_F(RestoreRecoveryTest, TheServiceStartSettlesACutCommitOrRefuses) {
  EXPECT_FALSE(commit(3));
  QString refused;
  {
    const TInstanceLock running(live);
    EXPECT_FALSE(SettleRestoreJournalForServiceStart(live, refused));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("сервер не запущено: триває відновлення бази "
                                                  "даних з резервної копії %1")
                                       .arg(archive)))
        << refused.toStdString();
  }
  const auto content = [this](const char *Name) { return this->content(Name); };
  EXPECT_NE(setOf(files(), content).toStdString(), "old") << "untouched while the lock is held";
  refused.clear();
  EXPECT_TRUE(SettleRestoreJournalForServiceStart(live, refused)) << refused.toStdString();
  EXPECT_EQ(setOf(files(), content).toStdString(), "old");
  EXPECT_EQ(RecoverInterruptedRestore(live),
            QStringLiteral("Попереднє відновлення бази даних з резервної копії %1 було перервано, "
                           "коли воно замінювало файли бази даних.\r\n"
                           "Файли бази даних повернуто до стану перед тим відновленням: база "
                           "даних та сама, що була до нього.")
                .arg(archive));

  EXPECT_FALSE(commit(3));
  TRestoreJournal read;
  ASSERT_TRUE(ReadRestoreJournal(live, read));
  read.State = TRestoreJournal::TState::Mixed;
  WriteRestoreJournal(live, read);
  const QStringList before = files();
  EXPECT_TRUE(SettleRestoreJournalForServiceStart(live, refused)) << "only a restore mends it";
  const QString told = RecoverInterruptedRestore(live);
  EXPECT_TRUE(
      told.contains(QStringLiteral("відновіть її з резервної копії %1 ще раз.").arg(archive)))
      << told.toStdString();
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(QFile::exists(RestoreJournalPath(live)));
}
