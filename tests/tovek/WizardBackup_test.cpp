// The wizard through whole runs with its real backup and restore, on a database instance
// stand-in made for the test: a failed run is restored from the backup it made, and the window
// keeps serving its events while the service stops and starts, the files are packed, tested and
// unpacked; Stop pressed during the backup is answered there. A wizard killed during its restore
// leaves its backup named: the next start, and a console run that is refused, say where it is. A
// tablespace outside the instance's files refuses the wizard's run while its backup is prepared.
// A restore killed while it replaced the files is settled by the next start of either.
#include "BackupTestDoubles.h"
#include "FullFolder.h"
#include "KilledRestore.h"
#include "StandInInstance.h"
#include "support/ShellTestSupport.h"

#include "backup/RestoreRecovery.h"
#include "backup/cDBBackup.h"
#include "backup/cDBDataStructure.h"
#include "backup/cDBRestore.h"
#include "engine/core/cTOVEKExecutor.h"
#include "engine/core/uMethod.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libProgressBars.h"
#include "shared/lib/uAppExceptionHandler.h"
#include "shared/lib/uDialogUserInteraction.h"
#include "shared/util/uUtilites.h"
#include "tovek/cCMDPatchExecute.h"
#include "tovek/cRunBackupNote.h"
#include "tovek/fMainPatchExecute.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>

namespace {

// Set in a copy of this test program that a test runs as a wizard of its own to kill it: the
// package it runs. The copy works on the instance, registry and TEMP of the test that started it.
const char *const childPackage = "TOVEK_WIZARD_CHILD";

class WizardBackup : public ::testing::Test {
protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet(childPackage)) {
      instance.emplace();
      temp.emplace();
    }
    module = std::make_unique<TdmMain>();
    dmMain = module.get();
    ResetOraScript();
    ResetAlgorithmFactory();
    ui = std::make_shared<TAnsweringInteraction>();
    SetUserInteraction(ui);
    ExitCode() = 0;
    if (!instance)
      return;
    ASSERT_TRUE(instance->Error().isEmpty()) << instance->Error().toStdString();
    bool ok = false;
    instance->Psql(QStringLiteral("create table shell_items (id integer primary key, note text);"
                                  "delete from dict_setting where setting_id in "
                                  "('PROGRAM_VERSION_QRV', 'UPDATE_VERSION_QRV');"
                                  "insert into dict_setting values "
                                  "('PROGRAM_VERSION_QRV', '1.1.0.0');"),
                   &ok);
    ASSERT_TRUE(ok) << "the test's table and version";
  }
  void TearDown() override {
    SetUserInteraction(nullptr);
    ResetOraScript();
    ResetAlgorithmFactory();
    SetCommandLine({});
    UseAsProgram(QString());
    module.reset();
    dmMain = nullptr;
  }

  // Makes the package of these items the running program; the owner's logon is in its
  // parameters, as a package made for one database carries it.
  // With Verifier, the package carries the recording verification library and asks for it.
  QString usePackage(const QList<TTestItem> &Items, bool Verifier = false) {
    TTestParams params;
    params.SchemeLogin = instance->OwnerUser();
    params.SchemePassword = instance->OwnerPassword();
    QMap<QString, QByteArray> extra;
    if (Verifier) {
      params.IsNeedVerify = 1;
      QFile library(QStringLiteral(TOVEK_TEST_VERIFIER));
      EXPECT_TRUE(library.open(QIODevice::ReadOnly));
      extra.insert(QStringLiteral("PatchVerifier"), library.readAll());
    }
    const QString file = WriteTestPackage(
        dir.path(),
        BuildTestPatch(Items, TestManifest(instance->OwnerUser()), params.PackagePassword),
        params.Ini(), QStringLiteral(TOVEK_PROGRAM), QStringLiteral("tovek"), extra);
    UseAsProgram(file);
    return file;
  }
  // Read by a plain client of its own.
  QString items() const {
    return instance->Psql(QStringLiteral(
        "select coalesce(string_agg(id::text, ',' order by id), '') from shell_items"));
  }
  QString version() const {
    return instance->Psql(QStringLiteral("select setting_value from dict_setting where "
                                         "setting_id = 'PROGRAM_VERSION_QRV'"));
  }
  // The folders' marks a run left.
  QString marks() const {
    return instance->Psql(QStringLiteral("select count(*) from dict_setting where setting_id = "
                                         "'UPDATE_VERSION_QRV'"));
  }
  QString serverStarted() const {
    return instance->Psql(QStringLiteral("select pg_postmaster_start_time()"));
  }
  QStringList shownTexts() const {
    QStringList texts;
    for (const TUserMessage &m : ui->Shown)
      texts << m.Text;
    return texts;
  }

  // The SQL tool built with the tests, should the restore need it.
  ScopedEnv sqlTool{"TOVEK_SQLPLUS",
                    QFile::encodeName(QCoreApplication::applicationDirPath() +
                                      QStringLiteral("/../../tools/sqlplus/tovek-sqlplus"))};
  std::optional<TStandInInstance> instance;
  std::optional<TTestTempFolder> temp;
  QTemporaryDir dir;
  std::unique_ptr<TdmMain> module;
  std::shared_ptr<TAnsweringInteraction> ui;
};

const QString okItem = QStringLiteral("insert into shell_items values (%1, 'запис %1');\r\n");
const QString badItem = QStringLiteral("insert into shell_missing values (1);\r\n");

// The wizard's question after a backup that failed, and its words for a run that changed nothing.
const QString NoBackupQuestion =
    QStringLiteral("Резервну копію БД не створено: якщо модифікація завершиться з помилками");
const QString StoppedDuringBackup = QStringLiteral(
    "Модифікацію зупинено під час створення резервної копії: базу даних не змінено.");
const QString NotRunWithoutBackup = QStringLiteral(
    "Модифікацію не виконано, бо резервну копію БД не створено: базу даних не змінено.");

// Answers as TAnsweringInteraction does, after letting the test act on the message first.
class TWatchingInteraction : public TAnsweringInteraction {
public:
  std::function<void(const TUserMessage &)> OnMessage;
  int ShowMessage(const TUserMessage &Message) override {
    if (OnMessage)
      OnMessage(Message);
    return TAnsweringInteraction::ShowMessage(Message);
  }
};

// The stages of the backup the progress names while it stops the service and packs the files.
bool backingUp(const TfrmPatchExecutor &Form) {
  return Form.Flow->RunState == TfrmPatchExecutor::TRunState::Running &&
         (Form.DetailTitle == QStringLiteral("Архівація") ||
          Form.DetailTitle == QStringLiteral("Зупинка сервера"));
}

} // namespace

// A failed run backs up, applies, fails and restores. A timer that should fire every 50 ms
// measures how long the window serves no event while that goes on: the service's stop and
// start, the packing, the test of the archive and the unpacking each keep it under half a
// second. Stop pressed while the backup runs is asked about there (and declined: the run goes on
// in its order); the restore brings the database back as it was, folder's mark and all, the log
// page and the log archive end by saying so, and the backup with the note of where it was goes
// with the window.
TEST_F(WizardBackup, TheWindowAnswersWhileItBacksUpAndRestores) {
  ui->ByText = {{StopQuestion, mrNo}, {ClosingQuestion, 92}};
  SetCommandLine({"tovek"});
  usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1) + badItem}});

  QElapsedTimer sinceBeat, run;
  qint64 longestGap = 0;
  QString gapAt, stopAskedDuring, beatDetail;
  QStringList stagesSeen;
  bool clicked = false, stopClicked = false, closed = false;
  QString logPage, notedWhileRestoring;
  QList<QPair<QString, QByteArray>> members;
  TfrmPatchExecutor *current = nullptr;
  // The stage the progress names (its label adds the percentage).
  const auto detail = [&current] { return current ? current->DetailTitle : QString(); };
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    if (!current || current->Flow->RunState == TfrmPatchExecutor::TRunState::Idle) {
      sinceBeat.invalidate();
      return;
    }
    if (!run.isValid())
      run.start();
    if (sinceBeat.isValid() && sinceBeat.elapsed() > longestGap) {
      longestGap = sinceBeat.elapsed();
      gapAt = QStringLiteral("%1 ms into the run, from \"%2\" to \"%3\"")
                  .arg(run.elapsed())
                  .arg(beatDetail, detail());
    }
    sinceBeat.start();
    beatDetail = detail();
    if (!stagesSeen.contains(detail()))
      stagesSeen.append(detail());
  });
  beat.start(50);

  const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
    current = &Form;
    if (!clicked) {
      clicked = true;
      ClickLater(Form.btnExecute);
      return;
    }
    const bool backingUp =
        Form.Flow->RunState == TfrmPatchExecutor::TRunState::Running &&
        (detail() == QStringLiteral("Архівація") || detail() == QStringLiteral("Зупинка сервера"));
    if (backingUp && !stopClicked) {
      stopClicked = true;
      const qsizetype asked = ui->Shown.size();
      QTest::mouseClick(Form.ProgressForm->btnCancel, Qt::LeftButton);
      if (ui->Shown.size() > asked)
        stopAskedDuring = detail();
      return;
    }
    if (Form.Flow->RunState == TfrmPatchExecutor::TRunState::Finishing &&
        notedWhileRestoring.isEmpty())
      notedWhileRestoring = TRunBackupNote::Left();
    if (Form.Flow->RunState == TfrmPatchExecutor::TRunState::Idle && run.isValid() && !closed &&
        Form.isVisible()) {
      closed = true;
      logPage = Form.memLog->toPlainText();
      members = ZipMembers(Form.GetLogFileName());
      Form.close();
    }
  });
  beat.stop();

  ASSERT_TRUE(closed) << "the run never ended";
  EXPECT_EQ(exitCode, int(ecRunFailed));
  // The run was measured through the backup and through the restore.
  EXPECT_TRUE(stagesSeen.contains(QStringLiteral("Архівація")))
      << stagesSeen.join('|').toStdString();
  EXPECT_TRUE(stagesSeen.contains(QStringLiteral("Розархівування")))
      << stagesSeen.join('|').toStdString();
  EXPECT_LT(longestGap, 500) << "the window served no events for " << longestGap << " ms, "
                             << gapAt.toStdString();
  ASSERT_TRUE(stopClicked);
  EXPECT_FALSE(stopAskedDuring.isEmpty()) << "Stop during the backup was not answered there";
  QStringList texts;
  for (const TUserMessage &m : ui->Shown)
    texts << m.Text;
  EXPECT_TRUE(texts.contains(QStringLiteral("При модифікації виникли помилки!\r\nБазу данних "
                                            "успішно відновлено з резервної копії.")))
      << texts.join('|').toStdString();
  EXPECT_TRUE(logPage.contains(QStringLiteral("Відновлення з резервної копії успішно завершено")))
      << logPage.toStdString();
  // While the run held its backup a note named it; the window's end removed both.
  EXPECT_TRUE(notedWhileRestoring.endsWith(QStringLiteral("/UpdateBackup.bkp")))
      << notedWhileRestoring.toStdString();
  EXPECT_FALSE(QFile::exists(notedWhileRestoring));
  EXPECT_EQ(TRunBackupNote::Left(), QString());
  // The database as it was before the run, the folder's mark gone with the rest.
  EXPECT_EQ(items(), QString());
  EXPECT_EQ(version(), QStringLiteral("1.1.0.0"));
  EXPECT_EQ(marks(), QStringLiteral("0"));
  // The run's log said the mark was left; what the page and the archive say last is the
  // restore's outcome, which holds now.
  const QString restoredNote = QStringLiteral("Базу даних повернуто до стану перед цим запуском");
  const qsizetype leftMarked = logPage.lastIndexOf(QStringLiteral("встановлено не повністю"));
  EXPECT_GE(leftMarked, 0) << logPage.toStdString();
  EXPECT_GT(logPage.lastIndexOf(restoredNote), leftMarked) << logPage.toStdString();
  ASSERT_FALSE(members.isEmpty());
  EXPECT_TRUE(members.last().first.endsWith(QStringLiteral("Restore.txt")))
      << members.last().first.toStdString();
  const QString lastMember = FromCp1251(members.last().second);
  EXPECT_TRUE(lastMember.startsWith(QStringLiteral(
      "При модифікації виникли помилки!\r\nБазу данних успішно відновлено з резервної копії.")))
      << lastMember.toStdString();
  EXPECT_TRUE(lastMember.contains(restoredNote)) << lastMember.toStdString();
}

// A wizard killed while it restores leaves the database stopped and between states, and the
// backup of its run in its temporary folder. The next start of the wizard tells first where that
// backup is (and that the database may need it), and so does a console run that is refused. The
// wizard runs in a copy of this test program, which says when its unpacking has begun and waits
// there to be killed.
TEST_F(WizardBackup, AWizardKilledDuringItsRestoreLeavesItsBackupNamed) {
  const QString self =
      QStringLiteral("WizardBackup.AWizardKilledDuringItsRestoreLeavesItsBackupNamed");
  if (qEnvironmentVariableIsSet(childPackage)) {
    UseAsProgram(qEnvironmentVariable(childPackage));
    SetCommandLine({"tovek"});
    bool clicked = false;
    RunWizard([&](TfrmPatchExecutor &Form) {
      if (!clicked) {
        clicked = true;
        ClickLater(Form.btnExecute);
        return;
      }
      if (Form.Flow->RunState == TfrmPatchExecutor::TRunState::Finishing &&
          Form.DetailTitle == QStringLiteral("Розархівування")) {
        std::fputs("restoring\n", stdout);
        std::fflush(stdout);
        QThread::sleep(120);
      }
    });
    FAIL() << "the wizard was not killed during its restore";
  }
  SetCommandLine({"tovek"});
  const QString package = usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1) + badItem}});
  QProcess wizard;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(childPackage), package);
  wizard.setProcessEnvironment(env);
  wizard.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + self});
  ASSERT_TRUE(wizard.waitForStarted());
  QByteArray out;
  QElapsedTimer waited;
  waited.start();
  while (!out.contains("restoring\n") && wizard.state() == QProcess::Running &&
         waited.elapsed() < 180000) {
    wizard.waitForReadyRead(200);
    out += wizard.readAllStandardOutput();
  }
  ASSERT_TRUE(out.contains("restoring\n")) << (out + wizard.readAllStandardError()).toStdString();
  ::kill(pid_t(wizard.processId()), SIGKILL);
  wizard.waitForFinished();
  ASSERT_EQ(wizard.exitStatus(), QProcess::CrashExit);

  // The note names the run's backup, whole: the description and the database files.
  const QString left = TRunBackupNote::Left();
  ASSERT_FALSE(left.isEmpty());
  QStringList members;
  for (const auto &m : ZipMembers(left))
    members << m.first;
  EXPECT_TRUE(members.contains(QStringLiteral("backup.inf"))) << members.join(' ').toStdString();
  EXPECT_GT(members.size(), 3) << members.join(' ').toStdString();

  // The console converts "і" to its console letter: compare both the same way, line ends apart.
  const auto console = [](QString Text) {
    return Text.replace(QChar(0x0456), QLatin1Char('i')).remove(QLatin1Char('\r'));
  };
  const QString told = QStringLiteral("Резервна копія бази даних, зроблена перед ним, залишилась "
                                      "у файлі:\r\n%1\r\nМожливо, базу даних потрібно "
                                      "відновити з цієї копії.")
                           .arg(left);

  // The next start of the wizard first settles the cut restore from its record (written before
  // the service stopped) and says which database the files hold, then names the backup,
  // whatever the start comes to.
  ui->Shown.clear();
  RunWizard([](TfrmPatchExecutor &Form) { Form.close(); });
  ASSERT_GE(ui->Shown.size(), 2);
  EXPECT_TRUE(ui->Shown[0].Text.startsWith(
      QStringLiteral("Попереднє відновлення бази даних з резервної копії %1 було перервано")
          .arg(left)))
      << ui->Shown[0].Text.toStdString();
  EXPECT_TRUE(ui->Shown[1].Text.contains(told)) << ui->Shown[1].Text.toStdString();

  // A console run is refused and says it too; the note stays until the backup goes.
  const TExecuteRun run = RunExecute(package, dir.filePath(QStringLiteral("run.out")), 120000);
  ASSERT_TRUE(run.Finished);
  EXPECT_NE(run.ExitCode, 0);
  const QString errors = QString::fromUtf8(run.Errors);
  EXPECT_TRUE(console(errors).contains(console(told))) << errors.toStdString();
  EXPECT_EQ(TRunBackupNote::Left(), left);
  ASSERT_TRUE(QFile::remove(left));
  EXPECT_EQ(TRunBackupNote::Left(), QString());
}

// A database with a tablespace created with a location of its own: the wizard's backup would
// lack that tablespace's data, so Execute with a backup is refused while the backup is prepared.
// The refusal names the tablespace and its folder, nothing runs, the service is never stopped, no
// other window (a file dialog) is opened, and the window answers on and closes with 3. The console
// makes no backup, so the same package made with scripts/make-package runs there as usual.
TEST_F(WizardBackup, ATablespaceOutsideTheInstancesFilesRefusesTheWizardsBackupNotTheConsole) {
  QTemporaryDir spaces;
  ASSERT_TRUE(spaces.isValid());
  ASSERT_EQ(chmod(QFile::encodeName(spaces.path()).constData(), 0755), 0);
  const QString far = spaces.path() + QStringLiteral("/far");
  ASSERT_TRUE(QDir().mkpath(far));
  ASSERT_EQ(chmod(QFile::encodeName(far).constData(), 0700), 0);
  ASSERT_EQ(instance->GiveToServer(far), QString());
  const auto dropSpace = qScopeGuard([this] {
    instance->SuperPsql(QStringLiteral("drop table if exists far_rows"));
    instance->SuperPsql(QStringLiteral("drop tablespace if exists tovek_far"));
  });
  bool ok = false;
  instance->SuperPsql(QStringLiteral("create tablespace tovek_far location '%1'").arg(far), &ok);
  ASSERT_TRUE(ok);
  instance->SuperPsql(QStringLiteral("create table far_rows tablespace tovek_far as select 1 v"),
                      &ok);
  ASSERT_TRUE(ok);
  const QString started = instance->Psql(QStringLiteral("select pg_postmaster_start_time()"));
  ASSERT_FALSE(started.isEmpty());

  const QDir base(dir.path());
  ASSERT_TRUE(base.mkpath(QStringLiteral("items/Upd1.1.1.0.0")));
  for (const auto &[name, text] :
       {std::pair{QStringLiteral("items/Init.ini"), TestManifest(instance->OwnerUser())},
        std::pair{QStringLiteral("items/Upd1.1.1.0.0/010_a.sql"), okItem.arg(1)}}) {
    QFile file(base.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ToCp1251(text));
  }
  const QString package = base.filePath(QStringLiteral("package"));
  MakeTestPackage(QStringLiteral(TOVEK_PROGRAM), base.filePath(QStringLiteral("items")),
                  instance->OwnerUser(), package, 120000, instance->OwnerPassword());
  ASSERT_TRUE(QFile::exists(package));
  UseAsProgram(package);
  SetCommandLine({"tovek"});

  // Any other modal window (a file dialog asking where the backup goes) is named and closed: the
  // refusal must not wait for an answer.
  QStringList otherWindows;
  QTimer strays;
  QObject::connect(&strays, &QTimer::timeout, [&otherWindows] {
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && !qobject_cast<TfrmPatchExecutor *>(modal)) {
      otherWindows << QString::fromLatin1(modal->metaObject()->className());
      modal->close();
    }
  });
  strays.start(100);
  bool clicked = false, closed = false;
  QString logPage;
  const QString prepareFailed =
      QStringLiteral("Підготовка до резервного копіювання завершена з помилками");
  const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
    if (!clicked) {
      clicked = true;
      ClickLater(Form.btnExecute);
      return;
    }
    // The preparation's last word is on the log page: Execute has returned, and the window
    // still serves its events.
    if (!closed && Form.memLog->toPlainText().contains(prepareFailed)) {
      closed = true;
      logPage = Form.memLog->toPlainText();
      EXPECT_EQ(Form.Flow->RunState, TfrmPatchExecutor::TRunState::Idle);
      Form.close();
    }
  });
  strays.stop();

  ASSERT_TRUE(closed) << "the refusal never reached the log page";
  EXPECT_EQ(exitCode, int(ecRefused));
  EXPECT_TRUE(otherWindows.isEmpty()) << otherWindows.join(' ').toStdString();
  const QString refusal =
      QStringLiteral("Резервну копію БД створити неможливо: табличні простори розміщені поза "
                     "файлами БД, і резервна копія не містила б їх даних:\r\nTOVEK_FAR: %1\r\n"
                     "Відновлення з такої копії пошкодило б БД.")
          .arg(far);
  QStringList shown;
  for (const TUserMessage &m : ui->Shown)
    shown << m.Text;
  EXPECT_TRUE(shown.contains(QStringLiteral("Операцію перервано. \r\n") + refusal))
      << shown.join('|').toStdString();
  EXPECT_TRUE(logPage.contains(QStringLiteral("TOVEK_FAR: ") + far)) << logPage.toStdString();
  EXPECT_FALSE(logPage.contains(QStringLiteral("Зупинка сервера"))) << logPage.toStdString();
  // Nothing ran, the service was never stopped, no backup was left.
  EXPECT_EQ(items(), QString());
  EXPECT_EQ(version(), QStringLiteral("1.1.0.0"));
  EXPECT_EQ(instance->Psql(QStringLiteral("select count(*) from dict_setting where setting_id = "
                                          "'UPDATE_VERSION_QRV'")),
            QStringLiteral("0"));
  EXPECT_EQ(instance->Psql(QStringLiteral("select pg_postmaster_start_time()")), started);
  EXPECT_EQ(TRunBackupNote::Left(), QString());

  // The console run of the same package: no backup, so nothing refuses it. The wizard's session
  // (the program's own, kept by its data module) is closed first, as the program's end would.
  dmMain->ossnMain->LogOff();
  const QString log = base.filePath(QStringLiteral("run.out"));
  const TExecuteRun run = RunExecute(package, log, 120000);
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0) << (run.Output + run.Errors).toStdString();
  EXPECT_EQ(items(), QStringLiteral("1"));
  EXPECT_EQ(version(), QStringLiteral("1.2.0.0"));
  // Its log archive holds the folder's item and its outcome.
  QMap<QString, QString> members;
  for (const auto &[name, bytes] : ZipMembers(log))
    members.insert(name.mid(14), FromCp1251(bytes)); // past the run's time stamp
  EXPECT_TRUE(
      members.value(QStringLiteral("UPD1.1.1.0.0.txt")).contains(QStringLiteral("010_a.sql")))
      << members.keys().join(' ').toStdString();
  EXPECT_TRUE(
      members.value(QStringLiteral("UPD1.1.1.0.0.txt")).contains(QStringLiteral("1 row inserted")))
      << members.value(QStringLiteral("UPD1.1.1.0.0.txt")).toStdString();
  EXPECT_EQ(instance->Psql(QStringLiteral("select pg_postmaster_start_time()")), started);
}

// Stop confirmed while the backup runs ends the run before its first item, whether the package
// would have succeeded or failed: nothing of it is applied (no rows, no version, no folder's
// mark), the service runs again, the window says that the database was not changed, no restore
// is tried, closing asks nothing, and the program ends with 3.
TEST_F(WizardBackup, StopConfirmedDuringTheBackupAppliesNothing) {
  struct TCase {
    const char *Name;
    QString Item;
  };
  const TCase cases[] = {
      {"a package that would succeed", okItem.arg(1)},
      {"a package that would fail", okItem.arg(1) + badItem},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    ui->Shown.clear();
    ui->ByText = {{StopQuestion, mrYes}, {ClosingQuestion, 92}};
    SetCommandLine({"tovek"});
    usePackage({{"Upd1.1.1.0.0/010_a.sql", c.Item}});
    bool clicked = false, stopClicked = false, closed = false;
    QString status;
    const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
      if (!clicked) {
        clicked = true;
        ClickLater(Form.btnExecute);
        return;
      }
      if (backingUp(Form) && !stopClicked) {
        stopClicked = true;
        QTest::mouseClick(Form.ProgressForm->btnCancel, Qt::LeftButton);
        return;
      }
      if (stopClicked && Form.Flow->RunState == TfrmPatchExecutor::TRunState::Idle && !closed &&
          Form.isVisible()) {
        closed = true;
        status = Form.lblStatus->text();
        Form.close();
      }
    });
    ASSERT_TRUE(stopClicked) << "the backup was never seen running";
    ASSERT_TRUE(closed) << "the run never ended";
    EXPECT_EQ(exitCode, int(ecRefused));
    const QStringList texts = shownTexts();
    EXPECT_EQ(texts.filter(StopQuestion).size(), 1) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(StoppedDuringBackup)) << texts.join('|').toStdString();
    EXPECT_EQ(status, StoppedDuringBackup);
    EXPECT_TRUE(texts.filter(QRegularExpression("^При модифікації виникли помилки")).isEmpty())
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter(ClosingQuestion).isEmpty()) << texts.join('|').toStdString();
    EXPECT_EQ(items(), QString());
    EXPECT_EQ(version(), QStringLiteral("1.1.0.0"));
    EXPECT_EQ(marks(), QStringLiteral("0"));
    EXPECT_EQ(instance->Tool(QStringLiteral("status")), 0) << "the service is not running";
    EXPECT_EQ(TRunBackupNote::Left(), QString());
  }
}

// TEMP on a small file system of its own. One too small for the backup is refused by the space
// check before the service stops (it asks for twice the archive it expects, which is written
// twice over). One that fills up while the archive is written fails the backup: the user is then
// asked plainly whether to go on without a backup (No comes first, the default); not going on
// changes nothing and ends with 3, going on applies the package and, as there is no backup,
// does not look for one.
TEST_F(WizardBackup, ABackupThatFailsOnAFullTempAppliesNothingUnlessTheUserGoesOn) {
  struct TCase {
    const char *Name;
    const char *Size;      // of TEMP's file system
    bool FillWhilePacking; // the rest of it is taken while the archive is written
    int Answer;            // to the question after the failed backup
    int ExitCode;
    QString Items;
    QString Version;
    bool Asked;
    bool ServiceStopped;
    QString Says;           // shown to the user at the end
    bool StaysFull = false; // nothing is freed once the backup failed
    QString Item = okItem.arg(1);
    QString Marks = "0"; // folders left marked
  };
  const TCase cases[] = {
      {"too small from the start", "4m", false, mrNo, int(ecRefused), "", "1.1.0.0", false, false,
       "Не вистачає місця на диску для створення файлу копії"},
      {"full while packing, the user does not go on", "96m", true, mrNo, int(ecRefused), "",
       "1.1.0.0", true, true, NotRunWithoutBackup},
      {"full while packing, the user goes on", "96m", true, mrYes, 0, "1", "1.2.0.0", true, true,
       "Модифікація успішно виконана"},
      // The run's log cannot be written either: the run ends before it marks anything, with the
      // full disk as its reason, and nothing offers the backup that was not made.
      {"full while packing, the user goes on and TEMP stays full", "96m", true, mrYes,
       int(ecRunFailed), "", "1.1.0.0", true, true, "заповнено", true},
      // The folder stays marked, and its closing note does not send the user to a backup.
      {"full while packing, the user goes on and the item fails", "96m", true, mrYes,
       int(ecRunFailed), "1", "1.1.0.0", true, true, "При модифікації виникли помилки.", false,
       okItem.arg(1) + badItem, "1"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    instance->Psql(QStringLiteral("delete from shell_items; update dict_setting set "
                                  "setting_value = '1.1.0.0' where setting_id = "
                                  "'PROGRAM_VERSION_QRV'"));
    TFullFolder full(c.Size);
    if (!full.Mounted())
      GTEST_SKIP() << "no file system may be mounted here";
    // A TEMP that others may write to must carry the sticky bit to be used.
    ASSERT_EQ(chmod(QFile::encodeName(full.Path()).constData(), 01777), 0);
    ScopedEnv fullTemp("TEMP", QFile::encodeName(full.Path()));
    auto watching = std::make_shared<TWatchingInteraction>();
    watching->ByText = {{NoBackupQuestion, c.Answer}, {ClosingQuestion, 92}};
    // Space is freed once the backup has failed, for what the run writes afterwards. The log
    // page is read at each message too: a run without errors closes its window by itself.
    TfrmPatchExecutor *current = nullptr;
    QString logPage;
    watching->OnMessage = [&](const TUserMessage &Message) {
      // The failed backup gave its room back: what stays full is taken again.
      if (Message.Text.startsWith(NoBackupQuestion)) {
        if (c.StaysFull)
          full.Fill();
        else
          full.Free();
      }
      if (current)
        logPage = current->memLog->toPlainText();
    };
    ui = watching;
    SetUserInteraction(ui);
    // Each case's run writes its log where its own TEMP is, with an algorithm of its own.
    ResetOraScript();
    ResetAlgorithmFactory();
    // A run that ends with an exception (its log archive cannot be written either) shows it as
    // the program does.
    const auto previous = TApplication::SetExceptionHandler(ShowApplicationException);
    const auto restoreHandler =
        qScopeGuard([&previous] { TApplication::SetExceptionHandler(previous); });
    SetCommandLine({"tovek"});
    usePackage({{"Upd1.1.1.0.0/010_a.sql", c.Item}});
    const QString started = serverStarted();
    ASSERT_FALSE(started.isEmpty());

    bool clicked = false, filled = false, closed = false;
    const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
      current = &Form;
      if (!clicked) {
        clicked = true;
        ClickLater(Form.btnExecute);
        return;
      }
      if (c.FillWhilePacking && !filled &&
          Form.Flow->RunState == TfrmPatchExecutor::TRunState::Running &&
          Form.DetailTitle == QStringLiteral("Архівація")) {
        filled = true;
        full.Fill();
        return;
      }
      if (Form.Flow->RunState == TfrmPatchExecutor::TRunState::Idle && !closed &&
          Form.isVisible() &&
          Form.memLog->toPlainText().contains(QStringLiteral("Підготовка до резервного"))) {
        closed = true;
        logPage = Form.memLog->toPlainText();
        Form.close();
      }
    });
    current = nullptr;
    full.Free();
    EXPECT_EQ(filled, c.FillWhilePacking);
    EXPECT_EQ(exitCode, c.ExitCode) << logPage.toStdString();
    const QStringList texts = shownTexts();
    const QList<TUserMessage> questions = [&] {
      QList<TUserMessage> found;
      for (const TUserMessage &m : ui->Shown)
        if (m.Text.startsWith(NoBackupQuestion))
          found << m;
      return found;
    }();
    ASSERT_EQ(questions.size(), c.Asked ? 1 : 0) << texts.join('|').toStdString();
    if (c.Asked) {
      EXPECT_TRUE(questions[0].Text.endsWith(
          QStringLiteral("Продовжити модифікацію без резервної копії?")));
      ASSERT_EQ(questions[0].Buttons.size(), 2);
      EXPECT_EQ(questions[0].Buttons[0].ModalResult, mrNo);
      EXPECT_EQ(questions[0].Buttons[1].ModalResult, mrYes);
      // Why the backup failed was told first, as the question's reason: nothing was broken
      // off before the user chose.
      EXPECT_TRUE(logPage.contains(QStringLiteral("Не вдалося записати архів")))
          << logPage.toStdString();
      EXPECT_TRUE(questions[0].Text.contains(QStringLiteral("Не вдалося записати архів")))
          << questions[0].Text.toStdString();
      const QStringList before = texts.mid(0, texts.indexOf(questions[0].Text));
      EXPECT_TRUE(before.filter(QStringLiteral("Операцію перервано")).isEmpty())
          << before.join('|').toStdString();
      EXPECT_FALSE(questions[0].Text.contains(QStringLiteral("Операцію перервано")));
    }
    EXPECT_FALSE(texts.filter(c.Says).isEmpty()) << texts.join('|').toStdString();
    EXPECT_EQ(texts.filter(QRegularExpression("^При модифікації виникли помилки")).isEmpty(),
              c.ExitCode != int(ecRunFailed))
        << texts.join('|').toStdString();
    // No assertion of the program's own (in English, with its source line), and nothing offers
    // a backup this run did not make.
    EXPECT_TRUE(texts.filter(QRegularExpression("\\.cpp, line|A log entry")).isEmpty())
        << texts.join('|').toStdString();
    if (c.Answer == mrYes) {
      EXPECT_TRUE((texts + QStringList{logPage})
                      .filter(QRegularExpression(QStringLiteral("(^|\\s)з резервної копії")))
                      .isEmpty())
          << texts.join('|').toStdString() << logPage.toStdString();
    }
    EXPECT_EQ(items(), c.Items);
    EXPECT_EQ(version(), c.Version);
    EXPECT_EQ(marks(), c.Marks);
    if (c.Marks != "0") {
      EXPECT_TRUE(logPage.contains(QStringLiteral("встановлено не повністю")))
          << logPage.toStdString();
      instance->Psql(QStringLiteral("delete from dict_setting where setting_id = "
                                    "'UPDATE_VERSION_QRV'"));
    }
    EXPECT_EQ(serverStarted() != started, c.ServiceStopped);
    EXPECT_EQ(instance->Tool(QStringLiteral("status")), 0) << "the service is not running";
    if (c.StaysFull) {
      // Its true reason, before anything was marked.
      EXPECT_TRUE(logPage.contains(QStringLiteral("Не вдалося записати журнал виконання")))
          << logPage.toStdString();
    }
    if (c.Answer == mrYes) {
      EXPECT_TRUE(logPage.contains(QStringLiteral("Модифікацію продовжено без резервної копії")))
          << logPage.toStdString();
    }
  }
}

// The run's own backup turns unreadable while the archive is applied, and the run fails: the
// restore's preparation fails on the archive, which is told once, and the failure path goes on
// to its end: the outcome, the line naming the file to send to support, the verification
// library told before and after the restore (as the events it recorded show), and the program's
// 255.
TEST_F(WizardBackup, ARestoreFromAnUnreadableBackupIsToldOnceAndTheFailurePathEnds) {
  const QString events = dir.filePath(QStringLiteral("events.txt"));
  ScopedEnv eventsFile("TOVEK_TEST_VERIFIER_EVENTS", QFile::encodeName(events));
  ui->ByText = {{ClosingQuestion, 92}};
  SetCommandLine({"tovek"});
  usePackage({{"Upd1.1.1.0.0/010_a.sql",
               okItem.arg(1) + QStringLiteral("select pg_sleep(1) from dual;\r\n") + badItem}},
             true);
  bool clicked = false, spoiled = false, closed = false;
  QString logPage;
  const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
    if (!clicked) {
      clicked = true;
      ClickLater(Form.btnExecute);
      return;
    }
    // While the archive is applied, the backup the run made is damaged.
    if (!spoiled && Form.Flow->RunState == TfrmPatchExecutor::TRunState::Running &&
        Form.Flow->BackupResult) {
      QFile backup(QDir(Form.TempDir).filePath(QStringLiteral("UpdateBackup.bkp")));
      if (backup.exists()) {
        spoiled = backup.open(QIODevice::WriteOnly | QIODevice::Truncate);
        backup.write("this is no archive");
      }
      return;
    }
    if (Form.Flow->RunState == TfrmPatchExecutor::TRunState::Idle && spoiled && !closed &&
        Form.isVisible()) {
      closed = true;
      logPage = Form.memLog->toPlainText();
      Form.close();
    }
  });
  ASSERT_TRUE(spoiled);
  ASSERT_TRUE(closed);
  EXPECT_EQ(exitCode, int(ecRunFailed));
  const QStringList texts = shownTexts();
  EXPECT_EQ(texts.filter(QStringLiteral("Не вдалося відкрити архів")).size(), 1)
      << texts.join('|').toStdString();
  EXPECT_EQ(texts.filter(QRegularExpression("^При модифікації виникли помилки\\.")).size(), 1)
      << texts.join('|').toStdString();
  EXPECT_EQ(texts.filter(ClosingQuestion).size(), 1) << texts.join('|').toStdString();
  EXPECT_TRUE(logPage.contains(QStringLiteral("передайте файл"))) << logPage.toStdString();
  EXPECT_FALSE(logPage.contains(QStringLiteral("Базу даних повернуто"))) << logPage.toStdString();
  // Before and after the backup, a data check before the folder, then before and after the
  // restore.
  QFile heard(events);
  ASSERT_TRUE(heard.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromLatin1(heard.readAll()).split(u'\n', Qt::SkipEmptyParts),
            (QStringList{"0", "1", "2", "3", "4"}));
}

// A restore killed while it replaced the database's files leaves the service stopped over a mix
// of old and restored files. The next start settles it before anything else and says which: the
// wizard's puts the old files back while they are all there; -execute's, after a restore killed
// once the old files were being removed, finishes putting the restored ones in place and then
// runs its package on them.
TEST_F(WizardBackup, ARestoreKilledWhileItReplacedTheFilesIsSettledByTheNextStart) {
  if (!instance)
    GTEST_SKIP() << "run only by the test itself";
  const QString package = usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(5)}});
  bool ok = false;
  instance->Psql(QStringLiteral("insert into shell_items values (1, 'before the backup')"), &ok);
  ASSERT_TRUE(ok);
  const QString archive = dir.filePath(QStringLiteral("kept.bkp"));
  {
    TRecordingParams params;
    params.RegKey = GetInstalledServerKey();
    TcDBBackup backup(
        nullptr, std::make_shared<TFakeConnect>(instance->OwnerUser(), instance->OwnerPassword()),
        &params, std::make_shared<TNullStartupRequestControler>());
    ASSERT_TRUE(backup.IsPrepare(archive, QString()) && backup.IsExecute())
        << (params.Errors + params.Logs).join('\n').toStdString();
  }
  // A restore of that archive killed before the step KillAt gives of the number of its files.
  const auto killedRestore = [&](const std::function<int(int)> &KillAt) {
    const pid_t pid = fork();
    if (pid == 0) {
      TRecordingParams params;
      params.RegKey = GetInstalledServerKey();
      TcDBRestore restore(
          nullptr, std::make_shared<TFakeConnect>(instance->OwnerUser(), instance->OwnerPassword()),
          &params, std::make_shared<TNullStartupRequestControler>());
      if (!restore.IsPrepare(archive))
        _exit(2);
      RunRestoreKilledAt(restore, KillAt);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
  };
  const auto serviceRuns = [] {
    return CheckServiceState(QStringLiteral("OracleServiceXE"), SERVICE_CAN_STOP);
  };

  instance->Psql(QStringLiteral("insert into shell_items values (2, 'after the backup')"), &ok);
  ASSERT_TRUE(ok);
  // Killed with a live file moved aside and the restored one not yet in its place.
  ASSERT_TRUE(killedRestore([](int) { return 1; }));
  ASSERT_FALSE(serviceRuns());
  ui->Shown.clear();
  RunWizard([](TfrmPatchExecutor &Form) { Form.close(); });
  ASSERT_FALSE(ui->Shown.isEmpty());
  EXPECT_TRUE(ui->Shown.first().Text.contains(
      QStringLiteral("Файли бази даних повернуто до стану перед тим відновленням")))
      << ui->Shown.first().Text.toStdString();
  EXPECT_TRUE(serviceRuns());
  EXPECT_EQ(items(), QStringLiteral("1,2")) << "the database before that restore";

  // Killed once the old files were being removed.
  ASSERT_TRUE(killedRestore([](int n) { return 2 * n + 1; }));
  ASSERT_FALSE(serviceRuns());
  const TExecuteRun run = RunExecute(package, dir.filePath(QStringLiteral("run.out")), 120000);
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
  // The console writes "і" as its own letter.
  EXPECT_TRUE(QString::fromUtf8(run.Errors)
                  .replace(QChar(0x0456), QLatin1Char('i'))
                  .contains(QStringLiteral("Заміну файлів завершено: база даних відновлена з "
                                           "резервної копії.")
                                .replace(QChar(0x0456), QLatin1Char('i'))))
      << run.Errors.toStdString();
  EXPECT_EQ(items(), QStringLiteral("1,5")) << "the restored database, then the package's row";
}
