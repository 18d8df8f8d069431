// Restores of a database instance stand-in cut at every stage (while the service stops, while the
// archive is unpacked, in the commit's renames, after the commit before the restart) and their
// settling cut again in its own renames, with and without a start of the service in between (as
// a database service comes up by itself after a reboot). Afterwards the database is always the
// one before the restore or the one in the archive (its rows read with psql), the service runs,
// and what the user is told says which of the two it is.
#include "InstanceLayout.h"
#include "TestFiles.h"
#include "backup/RestoreRecovery.h"
#include "backup/cDBBackup.h"
#include "backup/cDBRestore.h"
#include "shared/lib/uUserInteraction.h"
#include "shared/util/uUtilites.h"
#include "support/BackupTestDoubles.h"
#include "support/BackupUnitDoubles.h"
#include "support/StandInInstance.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString fingerprint =
    QStringLiteral("select count(*) || ':' || md5(string_agg(v::text, ',' order by v)) from kept");

struct TRun {
  TRecordingParams Params;
  std::shared_ptr<TFakeConnect> Connect;
  explicit TRun(const TStandInInstance &Instance) {
    Params.RegKey = GetInstalledServerKey();
    Connect = std::make_shared<TFakeConnect>(Instance.OwnerUser(), Instance.OwnerPassword());
  }
  std::string Text() const { return (Params.Errors + Params.Logs).join('\n').toStdString(); }
};

// Where a restore is cut: when the progress shows a stage's title, when its unpacking is half
// done, or before a step of its commit (given the number of its files).
struct TCut {
  QString Title;
  bool HalfUnpacked = false;
  std::function<int(int)> CommitStep;
};

TCut atTitle(const QString &Title) { return {Title, false, {}}; }
TCut halfUnpacked() { return {QString(), true, {}}; }
TCut atCommitStep(std::function<int(int)> Step) { return {QString(), false, std::move(Step)}; }

class TKillingProgress : public TRecordingProgress {
public:
  explicit TKillingProgress(QString Title) : FTitle(std::move(Title)) {}
  void SetDetailTitle(const QString &Text) override {
    TRecordingProgress::SetDetailTitle(Text);
    if (!FTitle.isEmpty() && Text == FTitle)
      raise(SIGKILL);
    Unpacking = Unpacking || Text == QStringLiteral("Розархівування");
  }
  bool Unpacking = false;

private:
  QString FTitle;
};

// Runs the restore in a child process killed (SIGKILL, which nothing cleans up after) at Cut.
bool cutRestore(const TStandInInstance &Instance, const QString &Archive, const TCut &Cut) {
  const pid_t pid = fork();
  if (pid == 0) {
    TRun run(Instance);
    TKillingProgress progress(Cut.Title);
    TcDBRestore restore(&progress, run.Connect, &run.Params,
                        std::make_shared<TNullStartupRequestControler>());
    if (!restore.IsPrepare(Archive))
      _exit(2);
    int killAt = -1;
    const auto begins = restore.Zip()->OnCommitBegins;
    restore.Zip()->OnCommitBegins = [&](const QList<TStagedCommitEntry> &Entries) {
      begins(Entries);
      killAt = Cut.CommitStep ? Cut.CommitStep(int(Entries.size())) : -1;
    };
    restore.Zip()->OnCommitStep = [&](int Step) {
      if (Step == killAt)
        raise(SIGKILL);
    };
    if (Cut.HalfUnpacked) {
      const auto percent = restore.Zip()->OnTotalPercentDone;
      restore.Zip()->OnTotalPercentDone = [&progress, percent](int Percent) {
        if (progress.Unpacking && Percent >= 50)
          raise(SIGKILL);
        percent(Percent);
      };
    }
    restore.IsExecute();
    _exit(3);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

// Settles the record in a child process killed before step Step of the settling.
bool cutSettling(const QString &ServerPath, int Step) {
  const pid_t pid = fork();
  if (pid == 0) {
    TRestoreJournal journal;
    QStringList failed;
    if (ReadRestoreJournal(ServerPath, journal))
      SettleRestoreJournal(ServerPath, journal, failed, [Step](int At) {
        if (At == Step)
          raise(SIGKILL);
      });
    _exit(3);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

bool serviceRuns(const TStandInInstance &Instance) {
  return CheckServiceState(Instance.ServiceName(), SERVICE_CAN_STOP);
}

// What a cut restore may leave beside the database files.
QStringList leftovers(const QString &Home) {
  QStringList found;
  QDirIterator it(Home + QStringLiteral("/oraclexe"),
                  {QStringLiteral("*.restoring"), QStringLiteral("*.restoring.*.tmp"),
                   QStringLiteral("*.replaced")},
                  QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    found.append(it.next());
  return found;
}

// The next start of the program: what it told the user.
QString programStart() {
  auto user = std::make_shared<TScriptedUserInteraction>();
  SetUserInteraction(user);
  RecoverInterruptedRestoreAtStart();
  SetUserInteraction(nullptr);
  QStringList shown;
  for (const auto &message : user->Shown)
    shown.append(message.Text);
  return shown.join(u'\n');
}

class StandInRestoreCuts : public ::testing::Test {
protected:
  TStandInInstance instance;
  QTemporaryDir out;
  QString archive;
  QString atBackup;
  int changes = 0;

  void SetUp() override {
    ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
    bool ok = false;
    instance.Psql(QStringLiteral("create table kept as select generate_series(1, 3000) v"), &ok);
    ASSERT_TRUE(ok);
    atBackup = instance.Psql(fingerprint);
    archive = out.filePath(QStringLiteral("UpdateBackup.bkp"));
    TRun run(instance);
    TcDBBackup backup(nullptr, run.Connect, &run.Params,
                      std::make_shared<TNullStartupRequestControler>());
    ASSERT_TRUE(backup.IsPrepare(archive, QString()) && backup.IsExecute()) << run.Text();
  }

  // Changes the database after the backup; its fingerprint then.
  QString change() {
    bool ok = false;
    instance.Psql(QStringLiteral("delete from kept where v % 11 = %1").arg(changes++), &ok);
    EXPECT_TRUE(ok);
    const QString now = instance.Psql(fingerprint);
    EXPECT_NE(now, atBackup);
    return now;
  }

  QString journal() const { return RestoreJournalPath(instance.OracleHome()); }
};

QString cutPrefix(const QString &Archive) {
  return QStringLiteral("Попереднє відновлення бази даних з резервної копії %1 було перервано")
      .arg(Archive);
}

const QString beforeCommit = QStringLiteral(
    " до заміни файлів бази даних: файли не змінювались, база даних та сама, що була до нього.");
const QString afterCommit =
    QStringLiteral(" після заміни файлів бази даних: база даних відновлена з резервної копії.");
const QString undone = QStringLiteral("Файли бази даних повернуто до стану перед тим "
                                      "відновленням: база даних та сама, що була до нього.");
const QString finished =
    QStringLiteral("Заміну файлів завершено: база даних відновлена з резервної копії.");

} // namespace

TEST_F(StandInRestoreCuts, EveryCutEndsAsTheOldOrTheRestoredDatabaseAndSaysWhich) {
  struct TCase {
    const char *Name;
    TCut Cut;
    int SettlingCut;   // the settling's own step it is cut at first (-1: not run before)
    bool StartBetween; // the service is started before the program's next start
    bool Restored;
    QString Told; // what follows the prefix naming the archive
  };
  const auto half = [](int n) { return n; };
  const auto removing = [](int n) { return 2 * n + 1; };
  const QString inCommit = QStringLiteral(", коли воно замінювало файли бази даних.\r\n");
  const TCase cases[] = {
      {"cut while the service stops", atTitle(QStringLiteral("Зупинка сервера")), -1, false, false,
       beforeCommit},
      {"cut while the archive is unpacked", halfUnpacked(), -1, false, false, beforeCommit},
      {"cut while the archive is unpacked, the service started in between", halfUnpacked(), -1,
       true, false, beforeCommit},
      {"cut after the commit, before the restart",
       atTitle(QStringLiteral("Відновлення роботи сервера")), -1, false, true, afterCommit},
      {"cut after the commit, the service started in between",
       atTitle(QStringLiteral("Відновлення роботи сервера")), -1, true, true, afterCommit},
      {"commit cut halfway", atCommitStep(half), -1, false, false, inCommit + undone},
      {"commit cut halfway, the service started in between", atCommitStep(half), -1, true, false,
       inCommit + undone},
      {"commit cut removing the old files, the service started in between", atCommitStep(removing),
       -1, true, true, inCommit + finished},
      {"commit cut halfway, its undoing cut at its third step", atCommitStep(half), 2, false, false,
       inCommit + undone},
      {"commit cut halfway, its undoing cut, the service started in between", atCommitStep(half), 2,
       true, false, inCommit + undone},
      {"commit cut removing the old files, its finishing cut at its second step",
       atCommitStep(removing), 1, false, true, inCommit + finished},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString old = change();
    ASSERT_TRUE(cutRestore(instance, archive, c.Cut)) << "the restore ended on its own";
    ASSERT_TRUE(QFileInfo::exists(journal())) << "a cut restore leaves its record";
    if (c.SettlingCut >= 0) {
      ASSERT_TRUE(cutSettling(instance.OracleHome(), c.SettlingCut));
    }
    if (c.StartBetween) {
      QString said;
      EXPECT_EQ(instance.Tool(QStringLiteral("start"), &said), 0) << said.toStdString();
      EXPECT_EQ(instance.Psql(fingerprint), c.Restored ? atBackup : old)
          << "the service came up over a mix";
    }
    EXPECT_EQ(programStart(), cutPrefix(archive) + c.Told);
    EXPECT_FALSE(QFileInfo::exists(journal()));
    EXPECT_TRUE(serviceRuns(instance));
    EXPECT_EQ(instance.Psql(fingerprint), c.Restored ? atBackup : old);
    EXPECT_TRUE(leftovers(instance.Home()).isEmpty())
        << leftovers(instance.Home()).join(' ').toStdString();
    EXPECT_EQ(programStart(), QString()) << "settled once";
  }
}

// A server that came up over a cut commit's files (started by something that did not settle
// them first) has written into a mix: no rename makes either database of it. The program renames
// nothing and sends the user to restore again, on every start until then; the restore from the
// same archive, over the running server, mends it.
TEST_F(StandInRestoreCuts, AServerThatRanOverAMixIsLeftAloneUntilARestoreMendsIt) {
  change();
  ASSERT_TRUE(cutRestore(instance, archive, atCommitStep([](int n) { return n; })));
  const QString aside = journal() + QStringLiteral(".aside");
  ASSERT_TRUE(QFile::rename(journal(), aside));
  QString said;
  const int started = instance.Tool(QStringLiteral("start"), &said);
  ASSERT_TRUE(QFile::rename(aside, journal()));
  ASSERT_EQ(started, 0) << "the server did not come up over the mix: " << said.toStdString();
  const QStringList cutCommitFiles = leftovers(instance.Home());
  ASSERT_FALSE(cutCommitFiles.isEmpty());

  const QString mixed =
      cutPrefix(archive) + QStringLiteral(", коли воно замінювало файли бази даних.\r\nСервер БД "
                                          "запустили на цих файлах, тож база даних тепер ні та, що "
                                          "була до відновлення, ні та, що в резервній копії. Файли "
                                          "бази даних не змінено.\r\nНе працюйте з цією базою "
                                          "даних: відновіть її з резервної копії %1 ще раз.")
                               .arg(archive);
  EXPECT_EQ(programStart(), mixed);
  EXPECT_TRUE(serviceRuns(instance));
  // Restarted meanwhile (a reboot), it comes up again, and the user is told again.
  ASSERT_EQ(instance.Tool(QStringLiteral("stop")), 0);
  EXPECT_EQ(instance.Tool(QStringLiteral("start"), &said), 0) << said.toStdString();
  EXPECT_EQ(programStart(), mixed);
  EXPECT_EQ(leftovers(instance.Home()), cutCommitFiles) << "the program renamed nothing";

  TRun run(instance);
  TcDBRestore restore(nullptr, run.Connect, &run.Params,
                      std::make_shared<TNullStartupRequestControler>());
  ASSERT_TRUE(restore.IsPrepare(archive)) << run.Text();
  EXPECT_TRUE(restore.IsExecute()) << run.Text();
  EXPECT_FALSE(QFileInfo::exists(journal()));
  EXPECT_TRUE(serviceRuns(instance));
  EXPECT_EQ(instance.Psql(fingerprint), atBackup);
  EXPECT_TRUE(leftovers(instance.Home()).isEmpty());
}
