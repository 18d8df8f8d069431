// Whole runs against the test database: the console command execute (exit codes, stage lines,
// the log archive's members and their encoding, a stop after a named item), the wizard window
// driven offscreen with a recording backup helper (backup, restore, closing after errors), an
// exception leaving the run through the application's default handler, the logon retries, and
// one run of the real program.
#include "support/ShellTestSupport.h"

#include "DbSession.h"
#include "FullFolder.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "backup/cDBDataStructure.h"
#include "doa/OracleDataSet.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "engine/core/cRunnerPath.h"
#include "engine/core/cTOVEKExecutor.h"
#include "engine/core/uMethod.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libProgressBars.h"
#include "shared/lib/uAppExceptionHandler.h"
#include "shared/lib/uDialogUserInteraction.h"
#include "shared/lib/uUserInteraction.h"
#include "shared/util/uRegistry.h"
#include "tovek/cCMDCommands.h"
#include "tovek/cCMDExtractPatch.h"
#include "tovek/cCMDPatchExecute.h"
#include "tovek/fChangeLoginPassw.h"
#include "tovek/fMainPatchExecute.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString okItem = QStringLiteral("insert into shell_items values (%1, 'запис %1');\r\n");
const QString badItem = QStringLiteral("insert into shell_missing values (1);\r\n");

class ShellDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    owner = testenv::OwnerLogon()->user;
    sql(QStringLiteral("drop table if exists shell_items"));
    sql(QStringLiteral("create table shell_items (id integer primary key, note text)"));
    setVersion(QStringLiteral("1.1.0.0"));
    module = std::make_unique<TdmMain>();
    dmMain = module.get();
    ResetOraScript();
    ResetAlgorithmFactory();
    ResetCommandsList();
    RegisterCommand<TCMDExtractPatch>();
    RegisterCommand<TCMDPatchExecute>();
    ui = std::make_shared<TAnsweringInteraction>();
    SetUserInteraction(ui);
    oldTemp = qgetenv("TEMP");
    qputenv("TEMP", temp.path().toUtf8());
    ExitCode() = 0;
  }
  void TearDown() override {
    TfrmPatchExecutor::SetBackupHelperFactory(nullptr);
    SetLoginDialogDriver(nullptr);
    SetSaveDialogFunc(nullptr);
    SetUserInteraction(nullptr);
    ResetOraScript();
    ResetAlgorithmFactory();
    ResetCommandsList();
    SetCommandLine({});
    UseAsProgram(QString());
    module.reset();
    dmMain = nullptr;
    qputenv("TEMP", oldTemp);
  }

  QVariant sql(const QString &Sql) { return OwnerSql(Sql); }
  // One case of a table starts afresh: no rows, the installed version, a new script runner and
  // algorithm, nothing shown yet.
  void freshCase() {
    sql(QStringLiteral("delete from shell_items"));
    setVersion(QStringLiteral("1.1.0.0"));
    ResetOraScript();
    ResetAlgorithmFactory();
    ui->Shown.clear();
  }
  // The wizard's backup steps are recorded in Log instead of stopping the database.
  static void recordBackups(TFakeBackupHelper::TLog &Log) {
    TfrmPatchExecutor::SetBackupHelperFactory(
        [&Log](TfrmPatchExecutor &) { return std::make_unique<TFakeBackupHelper>(&Log); });
  }
  // The run's session leaves the service scripts' work open (it would end with the program):
  // closing it lets the test's own sessions read the tables.
  void endRunSession() { module->ossnMain->SetConnected(false); }
  void setVersion(const QString &Version) {
    sql(QStringLiteral("delete from dict_setting where setting_id in ('PROGRAM_VERSION_QRV', "
                       "'UPDATE_VERSION_QRV')"));
    sql(QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_QRV', '%1')")
            .arg(Version));
  }
  QString version() {
    return sql(QStringLiteral("select setting_value from dict_setting where setting_id = "
                              "'PROGRAM_VERSION_QRV'"))
        .toString();
  }
  QString items() {
    return sql(QStringLiteral("select coalesce(string_agg(id::text, ',' order by id), '') "
                              "from shell_items"))
        .toString();
  }
  // Makes the package of these items the running program.
  QString usePackage(const QList<TTestItem> &Items, TTestParams Params = {}) {
    Params.SchemeLogin = owner;
    const QString file = WriteTestPackage(
        dir.path(), BuildTestPatch(Items, TestManifest(owner), Params.PackagePassword),
        Params.Ini());
    UseAsProgram(file);
    return file;
  }
  static QStringList baseNames(const QList<QPair<QString, QByteArray>> &Members) {
    QStringList names;
    for (const auto &m : Members)
      names << m.first.mid(14);
    return names;
  }
  QStringList shownTexts() const {
    QStringList texts;
    for (const TUserMessage &m : ui->Shown)
      texts << m.Text;
    return texts;
  }

  QString owner;
  QTemporaryDir dir, temp;
  TTestRegistry registry;
  std::unique_ptr<TdmMain> module;
  std::shared_ptr<TAnsweringInteraction> ui;
  QByteArray oldTemp;
};

struct ExecuteCase {
  const char *Name;
  QList<TTestItem> Items;
  QString StopAt;
  int ExitCode;
  QString Version;
  QString Rows;
  QStringList Members;
};

TEST_F(ShellDb, ExecuteRunsUnattendedAndCopiesTheLogArchive) {
  const ExecuteCase cases[] = {
      {"clean run",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}, {"Upd1.1.1.0.1/010_b.sql", okItem.arg(2)}},
       "",
       0,
       "1.2.0.0",
       "1,2",
       {"UPD1.1.1.0.0.txt", "UPD1.1.1.0.1.txt", "ServiceScripts.txt", "ErrantScripts.txt"}},
      {"failing script",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)},
        {"Upd1.1.1.0.1/010_b.sql", badItem + okItem.arg(2)}},
       "",
       -1,
       "",
       "1,2",
       {"UPD1.1.1.0.0.txt", "UPD1.1.1.0.1.txt", "ServiceScripts.txt", "ErrantScripts.txt"}},
      // At its folder's end: the folder is recorded and the next run goes on, which has an exit
      // code of its own.
      {"stop after a named item",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}, {"Upd1.1.1.0.1/010_b.sql", okItem.arg(2)}},
       "Upd1.1.1.0.0\\010_a.sql",
       int(ecStoppedAsAsked),
       "",
       "1",
       {"UPD1.1.1.0.0.txt", "ServiceScripts.txt", "ErrantScripts.txt"}},
  };
  for (const ExecuteCase &c : cases) {
    SCOPED_TRACE(c.Name);
    sql(QStringLiteral("delete from shell_items"));
    setVersion(QStringLiteral("1.1.0.0"));
    ResetOraScript();
    ResetAlgorithmFactory();
    ExitCode() = 0;
    usePackage(c.Items);
    const QString log = dir.filePath(QStringLiteral("run.out"));
    QFile::remove(log);
    TConsoleCapture console;
    QStringList args{"tovek", "-execute", log};
    if (!c.StopAt.isEmpty())
      args << c.StopAt;
    SetCommandLine(args);
    ASSERT_TRUE(ExecuteCommandLine());
    endRunSession();
    EXPECT_EQ(ExitCode(), c.ExitCode);
    if (!c.Version.isEmpty())
      EXPECT_EQ(version(), c.Version);
    else
      EXPECT_NE(version(), QStringLiteral("1.2.0.0"));
    EXPECT_EQ(items(), c.Rows);
    // No dialog was needed: the console run shows its outcome only in the log.
    EXPECT_TRUE(ui->Shown.isEmpty()) << shownTexts().join('|').toStdString();

    const auto members = ZipMembers(log);
    EXPECT_EQ(baseNames(members), c.Members);
    for (const auto &m : members)
      EXPECT_TRUE(QRegularExpression("^\\d{14}\\D").match(m.first).hasMatch())
          << m.first.toStdString();
    // Members are Windows-1251 texts.
    ASSERT_FALSE(members.isEmpty());
    EXPECT_TRUE(members[0].second.contains(ToCp1251(QStringLiteral("Час виконання"))));
    const QString errors = FromCp1251(members.last().second);
    EXPECT_EQ(errors.contains("ORA-00942"), QString(c.Name) == "failing script")
        << errors.toStdString();

    const QStringList lines = console.Lines();
    EXPECT_TRUE(
        lines.filter(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d>> UPD1\\.1\\.1\\.0\\.0$")).size() ==
        1)
        << lines.join('\n').toStdString();
    if (c.StopAt.isEmpty())
      EXPECT_TRUE(console.Bytes.endsWith(".")) << console.Bytes.toStdString();
    else
      EXPECT_EQ(lines.mid(lines.size() - 2),
                (QStringList{".", "Оновлення перервано пiсля \"Upd1.1.1.0.0\\010_a.sql\", як "
                                  "задано другим параметром: встановлено версiю 1.1.1.0.0, "
                                  "наступний запуск продовжить оновлення."}));
    // The run's private folder is gone with the window.
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  }
}

TEST_F(ShellDb, ExecuteThatCannotRunSaysWhyAndAborts) {
  setVersion(QStringLiteral("1.5.0.0")); // beyond the range of the upgrade
  usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}});
  const QString log = dir.filePath(QStringLiteral("run.out"));
  TConsoleCapture console;
  SetCommandLine({"tovek", "-execute", log});
  EXPECT_THROW(ExecuteCommandLine(), EAbort);
  const QStringList lines = console.Lines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[1], QStringLiteral("Виконання апдейту неможливе."));
  EXPECT_EQ(lines.last(), QStringLiteral("Для завершення натиснiть [Enter]"));
  EXPECT_EQ(console.EnterWaits, 1);
  EXPECT_FALSE(QFile::exists(log));
  EXPECT_EQ(items(), QString());
}

TEST_F(ShellDb, ExecuteWithoutLogFileAsksForIt) {
  usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}});
  TConsoleCapture console;
  SetCommandLine({"tovek", "-execute"});
  ASSERT_TRUE(ExecuteCommandLine());
  EXPECT_EQ(console.Lines().mid(1),
            (QStringList{"Невказано обов'язковий параметр \"iм'я файлу помилок\"!",
                         "Для завершення натиснiть [Enter]"}));
  EXPECT_EQ(console.EnterWaits, 1);
  EXPECT_EQ(ExitCode(), int(ecUsage));
  EXPECT_EQ(version(), QStringLiteral("1.1.0.0"));
}

struct WizardCase {
  const char *Name;
  QStringList Args;
  bool Fails;
  bool RestoreResult;
  QStringList Calls;
  QString Outcome;
};

TEST_F(ShellDb, WizardBacksUpAppliesAndRestoresOnFailure) {
  const WizardCase cases[] = {
      {"clean run", {"tovek"}, false, true, {"prepare", "backup"}, "Модифікація успішно виконана"},
      {"failure restored",
       {"tovek"},
       true,
       true,
       {"prepare", "backup", "restore"},
       "При модифікації виникли помилки!\r\nБазу данних успішно відновлено з резервної копії."},
      {"failure, restore failed",
       {"tovek"},
       true,
       false,
       {"prepare", "backup", "restore"},
       "При модифікації виникли помилки."},
      {"fast: no restore",
       {"tovek", "-fast"},
       true,
       true,
       {"prepare", "backup"},
       "При модифікації виникли помилки."},
  };
  for (const WizardCase &c : cases) {
    SCOPED_TRACE(c.Name);
    freshCase();
    TFakeBackupHelper::TLog backup;
    backup.RestoreResult = c.RestoreResult;
    recordBackups(backup);
    SetCommandLine(c.Args);
    usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1) + (c.Fails ? badItem : QString())}});
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Оновлення 'тест'#13#10друга"));
    EXPECT_EQ(form->lblDetail->text(), QStringLiteral("Перше\r\nДруге"));
    ASSERT_TRUE(form->Prepare(false)) << form->GetErrorText().toStdString();
    EXPECT_TRUE(form->btnExecute->isEnabled());
    EXPECT_EQ(form->lblStatus->text(),
              QStringLiteral("Все готово для оновлення Тест до версії 1.2.0.0"));
    int finished = 0;
    QObject::connect(form.get(), &QDialog::finished, [&finished] { ++finished; });
    form->show();
    form->btnExecute->click();
    endRunSession();
    EXPECT_EQ(backup.Calls, c.Calls);
    ASSERT_FALSE(ui->Shown.isEmpty());
    EXPECT_EQ(ui->Shown.last().Text, FinishSentence(c.Outcome));
    if (!c.Fails) {
      EXPECT_EQ(finished, 1); // closed without a question
      EXPECT_EQ(version(), QStringLiteral("1.2.0.0"));
      continue;
    }
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(form->btnDetails->isChecked());
    EXPECT_FALSE(form->btnDetails->isEnabled());
    EXPECT_FALSE(form->btnExecute->isEnabled());
    EXPECT_EQ(form->pcDetail->currentWidget(), form->tsLog);
    const QString log = form->memLog->toPlainText();
    // Under -fast no backup is made, and the log does not claim one.
    const bool fast = c.Args.contains(QStringLiteral("-fast"));
    EXPECT_EQ(log.contains("Підготовано резервну копію БД."), !fast) << log.toStdString();
    EXPECT_EQ(log.contains("Резервну копію БД не створено: запуск без відновлення після помилки."),
              fast)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Для подолання проблеми передайте файл %1 до технічної "
                                            "підтримки.")
                                 .arg(form->GetLogFileName())));
    EXPECT_TRUE(form->HasErrors());
  }
}

TEST_F(ShellDb, WizardAsksForTheMissingPasswordOfAConnectWithTheLoginDialog) {
  // A role of its own, whose password fits the dialog's 30 characters.
  const QString login = QStringLiteral("shell_login");
  const QString typed = QStringLiteral("Shell-Login-7");
  {
    auto super = OpenTestSession(true);
    Exec(*super, QStringLiteral("drop role if exists ") + login);
    Exec(*super, QStringLiteral("create role %1 login password '%2'").arg(login, typed));
    Exec(*super, QStringLiteral("grant usage on schema %1 to %2").arg(owner, login));
    Exec(*super, QStringLiteral("grant insert on %1.shell_items to %2").arg(owner, login));
  }
  const auto dropRole = qScopeGuard([&] {
    auto super = OpenTestSession(true);
    Exec(*super, QStringLiteral("drop owned by %1").arg(login));
    Exec(*super, QStringLiteral("drop role if exists ") + login);
  });
  const struct {
    const char *Name;
    int DialogResult; // 1: the password typed and confirmed, 2: cancelled
    QString Rows;
    bool Fails;
  } cases[] = {{"typed", 1, QStringLiteral("1"), false}, {"cancelled", 2, QString(), true}};
  const QString password = testenv::OwnerLogon()->password;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    freshCase();
    // The window program's seam: messages to the scripted answers, logons to the dialog.
    SetUserInteraction(std::make_shared<TLoginDialogUserInteraction>(ui));
    QStringList asked;
    SetLoginDialogDriver([&](TfrmChangeLoginPassw &Dialog) {
      asked << Dialog.etUserName->text();
      Dialog.etUserPassword->setText(typed);
      return c.DialogResult;
    });
    TFakeBackupHelper::TLog backup;
    recordBackups(backup);
    SetCommandLine({"tovek", "-fast"});
    usePackage({{"Upd1.1.1.0.0/010_a.sql",
                 QStringLiteral("CONNECT %1\r\n"
                                "insert into %2.shell_items values (1, user);\r\n"
                                "CONNECT %2/%3\r\n")
                     .arg(login, owner, password)}});
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    ASSERT_TRUE(form->Prepare(false)) << form->GetErrorText().toStdString();
    form->show();
    form->btnExecute->click();
    endRunSession();
    EXPECT_EQ(asked, QStringList{login});
    QString logs;
    for (const auto &member : ZipMembers(form->GetLogFileName()))
      logs += FromCp1251(member.second);
    EXPECT_EQ(items(), c.Rows) << logs.toStdString();
    EXPECT_EQ(version() == QStringLiteral("1.2.0.0"), !c.Fails);
    EXPECT_EQ(form->HasErrors(), c.Fails);
    EXPECT_TRUE(logs.contains(QStringLiteral("Connecting as ") + login)) << logs.toStdString();
    EXPECT_EQ(logs.contains(QStringLiteral("ORA-01005: null password given; logon denied")),
              c.Fails)
        << logs.toStdString();
    for (const QString &secret : {password, typed}) {
      EXPECT_FALSE(logs.contains(secret));
      EXPECT_FALSE(form->memLog->toPlainText().contains(secret));
    }
    form->close();
  }
}

struct CloseCase {
  const char *Name;
  std::deque<int> Answers; // to the closing question (and what follows)
  bool ChooseFile;
  bool Closes;
  bool BackupMade = true;
  bool ArchiveGone = false; // the log archive is no longer there when it is saved
  // A folder holds the backup copy's name: the log is saved, the backup is not.
  bool BackupCopyFails = false;
};

TEST_F(ShellDb, ClosingAfterErrorsInsistsOnSavingTheLog) {
  const CloseCase cases[] = {
      {"exit without saving", {92}, false, true},
      {"question dismissed", {2}, false, false},
      {"save, dialog cancelled", {91}, false, false},
      {"save to a file", {91}, true, true},
      {"save to a file, no backup was made", {91}, true, true, false},
      {"save fails: says why and stays open", {91}, true, false, true, true},
      // The backup then lives only in the temporary folder that closing deletes.
      {"log saved, backup copy fails: says so and stays open",
       {91},
       true,
       false,
       true,
       false,
       true},
  };
  for (const CloseCase &c : cases) {
    SCOPED_TRACE(c.Name);
    setVersion(QStringLiteral("1.1.0.0"));
    ResetOraScript();
    ResetAlgorithmFactory();
    TFakeBackupHelper::TLog backup;
    backup.BackupMade = c.BackupMade;
    recordBackups(backup);
    SetCommandLine({"tovek"});
    usePackage({{"Upd1.1.1.0.0/010_a.sql", badItem}});
    QTemporaryDir target;
    const QString chosen = target.filePath(QStringLiteral("saved.out"));
    // The user's own backup of an earlier day, under the name the copy takes on the run's day.
    const QString copyName = QStringLiteral("Backup_") + owner + QStringLiteral("05.03.2024.bkp");
    if (c.BackupCopyFails) {
      ASSERT_TRUE(QDir(target.path()).mkdir(copyName));
    } else {
      QFile earlier(target.filePath(copyName));
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      earlier.write("earlier backup");
    }
    SetSaveDialogFunc([&](const TSaveDialogRequest &Request, QString &FileName) {
      EXPECT_EQ(Request.Title, QStringLiteral("Збереження файлу помилку"));
      EXPECT_EQ(Request.FileName, QStringLiteral("patch.pdt.out"));
      FileName = chosen;
      return c.ChooseFile;
    });
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    form->Flow->Log().SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)); });
    ASSERT_TRUE(form->Prepare(false));
    form->show();
    form->Execute();
    endRunSession();
    ASSERT_TRUE(form->HasErrors());
    if (c.ArchiveGone) {
      ASSERT_TRUE(QFile::remove(form->GetLogFileName()));
    }
    ui->Shown.clear();
    ui->Answers = c.Answers;
    int finished = 0;
    QObject::connect(form.get(), &QDialog::finished, [&finished] { ++finished; });
    form->close();
    ASSERT_GE(ui->Shown.size(), 1);
    EXPECT_EQ(
        ui->Shown[0].Text,
        QStringLiteral("Увага!\r\nПри модифікації виникли помилки.\r\nПісля виходу з програми "
                       "журнал виконання модифікації буде видалено, тому\r\nрекомендується "
                       "зберегти файл помилки зараз."));
    ASSERT_EQ(ui->Shown[0].Buttons.size(), 2);
    EXPECT_EQ(ui->Shown[0].Buttons[0].Caption, QStringLiteral("&Зберегти"));
    EXPECT_EQ(ui->Shown[0].Buttons[0].ModalResult, 91);
    EXPECT_EQ(ui->Shown[0].Buttons[1].Caption, QStringLiteral("&Вихід"));
    EXPECT_EQ(ui->Shown[0].Buttons[1].ModalResult, 92);
    EXPECT_EQ(finished, c.Closes ? 1 : 0);
    if (c.ArchiveGone) {
      // The failed save tells the system's text and the reason.
      const QString text =
          QStringLiteral("Помилка збереження файлу помилки!\r\nФайл помилки %1 не збережено.")
              .arg(chosen);
      const QStringList errors = shownTexts().filter(text);
      ASSERT_EQ(errors.size(), 1) << shownTexts().join('|').toStdString();
      EXPECT_TRUE(errors[0].contains(
          QStringLiteral("Не вдалося прочитати файл %1").arg(form->GetLogFileName())))
          << errors[0].toStdString();
      EXPECT_TRUE(form->memLog->toPlainText().contains("Не вдалося прочитати файл"));
      EXPECT_FALSE(QFile::exists(chosen));
    } else if (c.BackupCopyFails) {
      const QString text =
          QStringLiteral(
              "Резервну копію БД не збережено в %1: Не вдалося записати файл %1: диск заповнено")
              .arg(target.filePath(copyName));
      const QStringList errors = shownTexts().filter(text);
      ASSERT_EQ(errors.size(), 1) << shownTexts().join('|').toStdString();
      EXPECT_TRUE(errors[0].contains("буде видалено після виходу")) << errors[0].toStdString();
      EXPECT_FALSE(form->LogSaved);
      // The log itself was saved, and the page says both.
      EXPECT_EQ(baseNames(ZipMembers(chosen)),
                (QStringList{"UPD1.1.1.0.0.txt", "ServiceScripts.txt", "ErrantScripts.txt",
                             "Restore.txt"}));
      const QString log = form->memLog->toPlainText();
      EXPECT_TRUE(log.contains(QStringLiteral("Файл помилки збережено в %1").arg(chosen)));
      EXPECT_TRUE(log.contains(text)) << log.toStdString();
      // Closing again asks again.
      ui->Shown.clear();
      ui->Answers = {92};
      form->close();
      EXPECT_EQ(shownTexts().filter(ClosingQuestion).size(), 1);
      EXPECT_EQ(finished, 1);
      const QString tempDir = form->TempDir;
      form.reset();
      EXPECT_FALSE(QDir(tempDir).exists());
      continue;
    } else if (c.ChooseFile) {
      EXPECT_EQ(baseNames(ZipMembers(chosen)),
                (QStringList{"UPD1.1.1.0.0.txt", "ServiceScripts.txt", "ErrantScripts.txt",
                             "Restore.txt"}));
      EXPECT_EQ(backup.Calls.last(), QStringLiteral("copy ") + copyName);
      const QString log = form->memLog->toPlainText();
      EXPECT_TRUE(log.contains(QStringLiteral("Файл помилки збережено в %1").arg(chosen)));
      EXPECT_EQ(log.contains(QStringLiteral("Резервна копія БД збережена в")), c.BackupMade)
          << log.toStdString();
    }
    QFile kept(target.filePath(copyName));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(),
              c.ChooseFile && c.BackupMade ? QByteArray("backup") : QByteArray("earlier backup"));
    const QString tempDir = form->TempDir;
    form.reset();
    EXPECT_FALSE(QDir(tempDir).exists());
  }
}

// "Зберегти файл помилки" onto a full disk: the user's earlier file there stays whole, the
// window says that nothing was saved and why, and it stays open. A disk with no space at all is
// refused by the check of the chosen file; one whose fault shows only when the file is synced
// or closed (the write-layer fault) is refused by the copy, which names the system's reason.
TEST_F(ShellDb, SavingTheLogOnAFullDiskKeepsTheEarlierFileAndSaysWhy) {
  TFullFolder full;
  if (!full.InProcess())
    GTEST_SKIP() << "no file system may be mounted here and the write fault is not loaded";
  TFakeBackupHelper::TLog backup;
  backup.BackupMade = false;
  TfrmPatchExecutor::SetBackupHelperFactory(
      [&backup](TfrmPatchExecutor &) { return std::make_unique<TFakeBackupHelper>(&backup); });
  SetCommandLine({"tovek"});
  usePackage({{"Upd1.1.1.0.0/010_a.sql", badItem}});
  const QString chosen = full.FilePath(QStringLiteral("saved.out"));
  const QByteArray earlier(3000, 'e');
  WriteTestFile(chosen, earlier);
  full.Fill();
  SetSaveDialogFunc([&](const TSaveDialogRequest &, QString &FileName) {
    FileName = chosen;
    return true;
  });
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  ASSERT_TRUE(form->Prepare(false));
  form->show();
  form->Execute();
  endRunSession();
  ASSERT_TRUE(form->HasErrors());
  ui->Shown.clear();
  ui->Answers = {91, mrOk}; // save, and replace the file that is there
  int finished = 0;
  QObject::connect(form.get(), &QDialog::finished, [&finished] { ++finished; });
  form->close();
  EXPECT_EQ(finished, 0) << "the window closed with its log unsaved";
  ASSERT_GE(ui->Shown.size(), 2);
  const QString told = ui->Shown.last().Text;
  if (full.Mounted()) {
    EXPECT_EQ(told, QStringLiteral("Диск заповнено або він захищений від запису."));
  } else {
    EXPECT_EQ(ui->Shown[1].Text,
              QStringLiteral("Файл %1 вже існує.\nБажаєте перезаписати?").arg(chosen));
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("Помилка збереження файлу помилки!\r\nФайл помилки %1 не збережено.")
            .arg(chosen)))
        << told.toStdString();
    EXPECT_TRUE(told.contains(TFullFolder::Reason())) << told.toStdString();
  }
  EXPECT_FALSE(form->memLog->toPlainText().contains(QStringLiteral("Файл помилки збережено")));
  EXPECT_EQ(ReadTestFile(chosen), earlier);
  EXPECT_EQ(QDir(full.Path()).entryList(QDir::Files).filter(u"saved"),
            QStringList{QStringLiteral("saved.out")});
  form.reset();
}

// A backup helper whose preparation or backup fails with an exception.
class TThrowingBackupHelper : public TFakeBackupHelper {
public:
  TThrowingBackupHelper(TLog *Log, bool InPrepare)
      : TFakeBackupHelper(Log), FInPrepare(InPrepare) {}
  bool PrepareBackup() override {
    if (FInPrepare)
      throw Exception(QStringLiteral("Каталог резервної копії недоступний"));
    return TFakeBackupHelper::PrepareBackup();
  }
  bool DoBackup() override {
    TFakeBackupHelper::DoBackup();
    throw Exception(QStringLiteral("Резервну копію не записано: диск заповнено"));
  }

private:
  bool FInPrepare;
};

struct RunExceptionCase {
  const char *Name;
  int Throws; // 0: nothing, 1: the backup's preparation, 2: the backup
  bool EmptyServerPath;
  QString Shown;     // the exception's text as the error dialog shows it (a prefix)
  QStringList Calls; // the backup steps taken
  bool FailurePathRan;
  int ExitCode;
  bool LogPage; // the window shows its log page afterwards
};

// An exception before the engine wrote anything: the application's handler shows it and the
// window stays open; its text is on the log page and in the log archive (Error.txt), the archive
// the log names exists, and after the failure path closing asks to save the log and the program
// ends with the run's error code. A backup that raised ends the run before its first item, with
// nothing to restore and the run to be started again.
TEST_F(ShellDb, AnExceptionLeavingTheRunIsShownLoggedAndKept) {
  const RunExceptionCase cases[] = {
      {"backup preparation fails",
       1,
       false,
       "Каталог резервної копії недоступний",
       {},
       false,
       int(ecRefused),
       false},
      // Nothing of the archive ran: there is nothing to restore.
      {"the backup fails",
       2,
       false,
       "Резервну копію не записано: диск заповнено",
       {"prepare", "backup"},
       false,
       int(ecRefused),
       true},
      {"server folder unknown",
       0,
       true,
       "Каталог сервера БД невідомо: сховище реєстру комп'ютера (файл ",
       {"prepare", "backup", "restore"},
       true,
       int(ecRunFailed),
       true},
  };
  const auto previous = TApplication::SetExceptionHandler(ShowApplicationException);
  auto restoreHandler = qScopeGuard([&] { TApplication::SetExceptionHandler(previous); });
  for (const RunExceptionCase &c : cases) {
    SCOPED_TRACE(c.Name);
    freshCase();
    ui->ByText = {{ClosingQuestion, 92}};
    RegWriteString(HKEY::HKEY_LOCAL_MACHINE, QStringLiteral("\\") + GetInstalledServerKey(),
                   QStringLiteral("PATH"), true,
                   c.EmptyServerPath ? QString() : registry.Dir.path());
    TFakeBackupHelper::TLog backup;
    TfrmPatchExecutor::SetBackupHelperFactory(
        [&](TfrmPatchExecutor &) -> std::unique_ptr<TCustomBackupHelper> {
          if (c.Throws)
            return std::make_unique<TThrowingBackupHelper>(&backup, c.Throws == 1);
          return std::make_unique<TFakeBackupHelper>(&backup);
        });
    SetCommandLine({"tovek"});
    usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}});

    // The user clicks "Виконати" in the shown window, looks at the outcome and closes it.
    bool clicked = false, openAfterRun = false, executeStillOff = false;
    QWidget *logPage = nullptr;
    QString logText, tempDir;
    QList<QPair<QString, QByteArray>> members;
    const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
      if (clicked)
        return;
      clicked = true;
      tempDir = Form.TempDir;
      QTest::mouseClick(Form.btnExecute, Qt::LeftButton);
      openAfterRun = Form.isVisible();
      executeStillOff = !Form.btnExecute->isEnabled();
      logPage = Form.pcDetail->currentWidget() == Form.tsLog ? Form.tsLog : nullptr;
      logText = Form.memLog->toPlainText();
      members = ZipMembers(Form.GetLogFileName());
      Form.close();
    });
    endRunSession();

    ASSERT_TRUE(clicked);
    EXPECT_TRUE(openAfterRun) << "the window must survive the exception";
    const QStringList texts = shownTexts();
    ASSERT_FALSE(texts.isEmpty());
    const QStringList errors = texts.filter(c.Shown);
    ASSERT_EQ(errors.size(), 1) << texts.join('|').toStdString();
    EXPECT_TRUE(errors[0].startsWith(c.Shown));
    EXPECT_EQ(backup.Calls, c.Calls);
    EXPECT_EQ(texts.filter(QRegularExpression("^При модифікації виникли помилки")).size(),
              c.FailurePathRan ? 1 : 0);
    EXPECT_EQ(texts.filter(ClosingQuestion).size(), c.FailurePathRan ? 1 : 0);
    EXPECT_EQ(logPage != nullptr, c.LogPage);
    EXPECT_EQ(executeStillOff, c.FailurePathRan);
    EXPECT_EQ(exitCode, c.ExitCode);
    // The cause is on the log page and in the log archive; the archive the log names exists.
    EXPECT_TRUE(logText.contains(c.Shown)) << logText.toStdString();
    ASSERT_EQ(baseNames(members).filter("Error.txt").size(), 1)
        << baseNames(members).join(' ').toStdString();
    for (const auto &m : members)
      if (m.first.endsWith("Error.txt")) {
        EXPECT_TRUE(FromCp1251(m.second).contains(c.Shown)) << FromCp1251(m.second).toStdString();
      }
    EXPECT_EQ(logText.contains("передайте файл"), c.FailurePathRan) << logText.toStdString();
    // Nothing of the archive was applied, and the run's folder went with the window.
    EXPECT_EQ(version(), QStringLiteral("1.1.0.0"));
    EXPECT_EQ(items(), QString());
    EXPECT_FALSE(QDir(tempDir).exists());
  }
}

struct LogonCase {
  const char *Name;
  QStringList Typed; // passwords typed in turn; "<cancel>" closes the dialog
  bool Prepared;
  int WrongPasswordMessages;
};

TEST_F(ShellDb, RefusedLogonAsksForThePasswordUntilItConnects) {
  const LogonCase cases[] = {
      // Longer passwords cannot be typed (30 characters), so the owner's own logs on through the
      // cluster's password file when the typed one is empty.
      {"right at the second try", {"bad", ""}, true, 1},
      {"cancelled", {"bad", "<cancel>"}, false, 1},
  };
  for (const LogonCase &c : cases) {
    SCOPED_TRACE(c.Name);
    module.reset();
    module = std::make_unique<TdmMain>();
    dmMain = module.get();
    ui->Shown.clear();
    TTestParams params;
    params.SchemePassword = QStringLiteral("wrong");
    usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}}, params);
    int asked = 0;
    SetLoginDialogDriver([&](TfrmChangeLoginPassw &Dialog) {
      EXPECT_EQ(Dialog.etUserName->text(), owner);
      const QString typed = c.Typed.value(asked++);
      if (typed == "<cancel>")
        return 2;
      Dialog.etUserPassword->setText(typed);
      return 1;
    });
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    EXPECT_EQ(form->Prepare(false), c.Prepared);
    EXPECT_EQ(asked, c.Typed.size());
    EXPECT_EQ(shownTexts().filter("Введено невірний пароль").size(), c.WrongPasswordMessages);
    EXPECT_EQ(form->Connection->LoginGiven, c.Prepared);
    if (!c.Prepared) {
      // A cancelled logon shows no connection error, but the log archive keeps it.
      EXPECT_TRUE(shownTexts().filter("Неможливо встановити").isEmpty());
      const auto members = ZipMembers(form->GetLogFileName());
      ASSERT_EQ(baseNames(members), QStringList{"Error.txt"});
      EXPECT_TRUE(FromCp1251(members[0].second).contains("%PROG_NAME%"));
    } else {
      // The backup classes then get the typed logon once, without a dialog.
      QString user, password;
      EXPECT_TRUE(form->Connection->RequestLogin(user, password));
      EXPECT_EQ(password, QString());
      EXPECT_EQ(user, owner);
      EXPECT_FALSE(form->Connection->LoginGiven);
    }
  }
}

// A server that does not answer (stopped by a run killed during its restore, say) is told as
// such: no password is asked for and none is called wrong.
TEST_F(ShellDb, AServerThatDoesNotAnswerIsNotBlamedOnThePassword) {
  usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}});
  module.reset();
  QTemporaryDir nowhere;
  ScopedEnv down("PGHOST", QFile::encodeName(nowhere.path()));
  module = std::make_unique<TdmMain>();
  dmMain = module.get();
  int asked = 0;
  SetLoginDialogDriver([&](TfrmChangeLoginPassw &) {
    ++asked;
    return 2;
  });
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  EXPECT_FALSE(form->Prepare(false));
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(shownTexts().filter("Введено невірний пароль").isEmpty());
  const QStringList told = shownTexts().filter("Неможливо встановити з'єднання з БД");
  ASSERT_EQ(told.size(), 1) << shownTexts().join('\n').toStdString();
  EXPECT_TRUE(told[0].contains(QStringLiteral("\r\n\r\nСервер БД не відповідає: ORA-")))
      << told[0].toStdString();
}

TEST_F(ShellDb, ProgramRunsAPackageFromTheCommandLine) {
  struct ProgramCase {
    const char *Name;
    QString Item;
    int ExitCode;
  };
  const ProgramCase cases[] = {{"clean", okItem.arg(5), 0}, {"failing", badItem, 255}};
  for (const ProgramCase &c : cases) {
    SCOPED_TRACE(c.Name);
    setVersion(QStringLiteral("1.1.0.0"));
    sql(QStringLiteral("delete from shell_items"));
    TTestParams params;
    params.SchemeLogin = owner;
    const QString package = WriteTestPackage(
        dir.path(),
        BuildTestPatch({{"Upd1.1.1.0.0/010_a.sql", c.Item}}, TestManifest(owner),
                       params.PackagePassword),
        params.Ini(), QStringLiteral(TOVEK_PROGRAM), QStringLiteral("tovek-package"));
    module.reset(); // the program must be the owner's only session
    const QString log = dir.filePath(QStringLiteral("program.out"));
    QFile::remove(log);
    const TExecuteRun run = RunExecute(package, log, 60000);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Errors.toStdString();
    EXPECT_EQ(baseNames(ZipMembers(log)),
              (QStringList{"UPD1.1.1.0.0.txt", "ServiceScripts.txt", "ErrantScripts.txt"}));
    EXPECT_EQ(version() == QStringLiteral("1.2.0.0"), c.ExitCode == 0);
    module = std::make_unique<TdmMain>();
    dmMain = module.get();
  }
}

// Each way an unattended run ends, through the real program: the exit code says what happened,
// the log target holds this run's log archive or, when the run wrote none, the file that was
// there before; nothing was applied where the run was refused.
TEST_F(ShellDb, ProgramExitCodesTellWhatHappened) {
  struct ProgramCase {
    const char *Name;
    QList<TTestItem> Items;
    std::function<void()> Before; // sets the refusal up
    QStringList Args;             // after the program; "<log>" is the log target
    int ExitCode;
    QStringList Members; // of the copied log; empty: the earlier file stays
    QString Output;      // a text the console output holds
    QString Rows;        // shell_items afterwards
    int NeedVerify = 0;
    QString Product = "QRV";
    QString UpdateRow = {}; // UPDATE_VERSION_QRV afterwards: a run ended inside a folder leaves it
  };
  std::unique_ptr<TOracleSession> other;
  const ProgramCase cases[] = {
      {"another session of the owner is connected",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
       [&] {
         other = std::make_unique<TOracleSession>();
         other->LogonUsername = owner;
         other->LogonPassword = testenv::OwnerLogon()->password;
         other->LogOn();
       },
       {"-execute", "<log>"},
       3,
       {},
       "До сервера існує з'єднання з іншої програми.",
       ""},
      {"an earlier run was interrupted inside a folder",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
       [&] { sql("insert into dict_setting values ('UPDATE_VERSION_QRV', '1.1.1.0.0')"); },
       {"-execute", "<log>"},
       4,
       {},
       "каталогу Upd1.1.1.0.0 (верс",
       ""},
      {"the verification library cannot be loaded",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
       nullptr,
       {"-execute", "<log>"},
       3,
       {},
       "Встановлена версія програми не задовольняє вимогам модифікації.",
       "",
       1},
      {"no log file argument",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
       nullptr,
       {"-execute"},
       2,
       {},
       "Невказано обов'язковий параметр",
       ""},
      {"the connection is lost in the middle of an item",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)},
        {"Upd1.1.1.0.0/020_b.sql",
         QStringLiteral("select pg_terminate_backend(pg_backend_pid());\r\n") + okItem.arg(2)}},
       nullptr,
       {"-execute", "<log>"},
       255,
       {"ServiceScripts.txt", "ErrantScripts.txt"},
       "",
       "",
       0,
       "QRV",
       "1.1.1.0.0"},
      {"an unknown product",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
       nullptr,
       {"-execute", "<log>"},
       1,
       {},
       "XYZ",
       "",
       0,
       "XYZ"},
  };
  for (const ProgramCase &c : cases) {
    SCOPED_TRACE(c.Name);
    setVersion(QStringLiteral("1.1.0.0"));
    sql(QStringLiteral("delete from shell_items"));
    TTestParams params;
    params.SchemeLogin = owner;
    params.IsNeedVerify = c.NeedVerify;
    const QString package = WriteTestPackage(
        dir.path(),
        BuildTestPatch(
            c.Items,
            TestManifest(owner).replace("<PROGRAM_NAME>QRV<", "<PROGRAM_NAME>" + c.Product + "<"),
            params.PackagePassword),
        params.Ini(), QStringLiteral(TOVEK_PROGRAM), QStringLiteral("tovek-package"));
    module.reset(); // the program must be the owner's only session
    const QString log = dir.filePath(QStringLiteral("program.out"));
    {
      QFile earlier(log);
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      earlier.write("the log of an earlier run");
    }
    if (c.Before)
      c.Before();
    QProcess program;
    program.setProgram(package);
    program.setArguments(QStringList(c.Args).replaceInStrings("<log>", log));
    program.setStandardInputFile(QProcess::nullDevice());
    program.start();
    ASSERT_TRUE(program.waitForFinished(60000));
    other.reset();
    const QString output =
        QString::fromUtf8(program.readAllStandardOutput() + "\n" + program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), c.ExitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(c.Output)) << output.toStdString();
    if (c.Members.isEmpty()) {
      QFile kept(log);
      ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
      EXPECT_EQ(kept.readAll(), QByteArray("the log of an earlier run"));
    } else {
      const QStringList names = baseNames(ZipMembers(log));
      for (const QString &member : c.Members)
        EXPECT_TRUE(names.contains(member)) << names.join(' ').toStdString();
    }
    EXPECT_EQ(items(), c.Rows);
    EXPECT_EQ(version(), QStringLiteral("1.1.0.0"));
    if (QByteArray(c.Name) != "an earlier run was interrupted inside a folder") {
      EXPECT_EQ(sql("select setting_value from dict_setting where setting_id = "
                    "'UPDATE_VERSION_QRV'")
                    .toString(),
                c.UpdateRow);
    }
    sql(QStringLiteral("delete from dict_setting where setting_id = 'UPDATE_VERSION_QRV'"));
    module = std::make_unique<TdmMain>();
    dmMain = module.get();
  }
}

// The demo package as the main job makes it: scripts/make-package with the package password
// from the environment and the demo's small checks list, run through the real program. No
// command line of the packaging holds the password; the verification library, logged on
// without a password, is asked at each event and its answers are in the output; a finding of
// its list refuses the run before anything is changed.
TEST_F(ShellDb, DemoPackageRunsWithItsChecksListAndNoSecretOnACommandLine) {
  const QString awk = QStandardPaths::findExecutable(QStringLiteral("awk"));
  ASSERT_FALSE(awk.isEmpty());
  // An awk that records its command line before it does its work.
  const QString shims = dir.filePath(QStringLiteral("shims"));
  const QString calls = dir.filePath(QStringLiteral("awk-calls.txt"));
  ASSERT_TRUE(QDir().mkpath(shims));
  {
    QFile shim(shims + QStringLiteral("/awk"));
    ASSERT_TRUE(shim.open(QIODevice::WriteOnly));
    // Each call's command line and environment: the password reaches neither.
    shim.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >>'%1'\nenv >>'%1'\nexec '%2' \"$@\"\n")
            .arg(calls, awk)
            .toUtf8());
    shim.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  const QString source = testenv::SourceDir();
  const QString build = QFileInfo(QStringLiteral(TOVEK_PROGRAM))
                            .absoluteDir()
                            .absoluteFilePath(QStringLiteral("../.."));
  // A text no command line or environment holds by chance, the same on every run.
  const QString password = QStringLiteral("DemoPackagePassword-7f3a91");
  const QString package = dir.filePath(QStringLiteral("tovek-demo"));
  QProcess make;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TOVEK_PACKAGE_PASSWORD"), password);
  env.insert(QStringLiteral("PATH"), shims + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
  make.setProcessEnvironment(env);
  make.start(source + QStringLiteral("/scripts/make-package"),
             {"--build", build, "--utf8-items", "--verifications",
              source + QStringLiteral("/db/demo/verifications.xml"),
              source + QStringLiteral("/db/demo/items"),
              source + QStringLiteral("/db/demo/params.ini"), package});
  ASSERT_TRUE(make.waitForFinished(120000));
  ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
  QFile recorded(calls);
  ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
  const QByteArray awkCalls = recorded.readAll();
  EXPECT_FALSE(awkCalls.isEmpty());
  EXPECT_FALSE(awkCalls.contains(password.toUtf8())) << awkCalls.toStdString();

  // The console writes the Ukrainian i as the Latin one.
  const auto console = [](QString Text) { return Text.replace(QChar(0x0456), QLatin1Char('i')); };
  struct DemoCase {
    const char *Name;
    QString Before;
    int ExitCode;
    QString Output;
    QString Version;
  };
  const DemoCase cases[] = {
      {"the checks pass", "", 0, "Верифікація (перед резервним копіюванням): перевірки пройдено",
       "1.1.0.0"},
      {"a check of the list finds something",
       "insert into dict_setting values ('UPDATE_VERSION_OTHER', '1.0')", 3,
       "Попереднє оновлення не завершено", "1.0.0.0"},
  };
  for (const DemoCase &c : cases) {
    SCOPED_TRACE(c.Name);
    sql("drop table if exists demo_student");
    sql("drop table if exists demo_group");
    sql("drop function if exists demo_student_count(integer)");
    sql("delete from dict_setting where setting_id in ('UPDATE_VERSION_OTHER', "
        "'PROGRAM_VERSION_TOVEK_OWNER')");
    setVersion(QStringLiteral("1.0.0.0"));
    sql("insert into dict_setting values ('PROGRAM_VERSION_TOVEK_OWNER', '1.0.0.0')");
    if (!c.Before.isEmpty())
      sql(c.Before);
    module.reset(); // the program must be the owner's only session
    const QString log = dir.filePath(QStringLiteral("demo.out"));
    QFile::remove(log);
    const TExecuteRun run = RunExecute(package, log, 120000);
    ASSERT_TRUE(run.Finished);
    const QString output = QString::fromUtf8(run.Output + "\n" + run.Errors);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << output.toStdString();
    EXPECT_TRUE(console(output).contains(console(c.Output))) << output.toStdString();
    EXPECT_EQ(version(), c.Version);
    EXPECT_EQ(QFile::exists(log), c.ExitCode == 0);
    module = std::make_unique<TdmMain>();
    dmMain = module.get();
  }
  sql("drop table if exists demo_student");
  sql("drop table if exists demo_group");
  sql("drop function if exists demo_student_count(integer)");
  sql("delete from dict_setting where setting_id in ('UPDATE_VERSION_OTHER', "
      "'PROGRAM_VERSION_TOVEK_OWNER')");
}

// A report archive that fails in the middle of an upgrade folder (a record description missing
// after other members changed) undoes only its own writes: the folder's earlier and later items
// stay applied and their log is true, the installed report is as it was, the run ends with
// errors and the folder stays marked as not fully installed.
TEST_F(ShellDb, FailedReportArchiveLosesNothingElse) {
  sql("delete from rm_report where dfm_id = 'SHELLR1'");
  sql("delete from rm_dfm where dfm_id = 'SHELLR1'");
  sql("insert into rm_dfm (dfm_id, short_title, login, report_date) values ('SHELLR1', "
      "'Встановлений', 'IVAN', timestamp '2021-03-05 09:07:02')");
  sql("insert into rm_report values ('SHELLP1', 'встановлений', 'SHELLR1')");
  const QString before = sql(QStringLiteral("select md5(string_agg(t::text, ',' order by "
                                            "t::text)) from rm_dfm t where dfm_id = 'SHELLR1'"))
                             .toString();
  const QByteArray rbz = BuildTestReportArchive(
      {"SHELLR1"}, {{"SHELLR1/Main.txt", "DFM_ID=SHELLR1\r\nSHORT_TITLE=Новий\r\nLOGIN=IVAN\r\n"
                                         "REPORT_DATE=05.03.2021 9:07:02\r\n"},
                    {"SHELLR1/Reports/shellp2/Main.txt", "REPORT_ID=SHELLP2\r\nDFM_ID=SHELLR1\r\n"},
                    {"SHELLR1/Access/a1/ROLE_MASK.txt", "ALL\r\n"}});
  usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)},
              {"Upd1.1.1.0.0/020_reports.rbz", QString(), rbz},
              {"Upd1.1.1.0.0/030_b.sql", okItem.arg(3)}});
  const QString log = dir.filePath(QStringLiteral("run.out"));
  TConsoleCapture console;
  SetCommandLine({"tovek", "-execute", log});
  ASSERT_TRUE(ExecuteCommandLine());
  endRunSession();
  EXPECT_EQ(ExitCode(), int(ecRunFailed));
  // A record the archive lacks is known before the run: the package is refused whole.
  EXPECT_EQ(items(), QString());
  EXPECT_EQ(sql(QStringLiteral("select md5(string_agg(t::text, ',' order by t::text)) from "
                               "rm_dfm t where dfm_id = 'SHELLR1'"))
                .toString(),
            before);
  EXPECT_EQ(sql("select string_agg(report_id, ',' order by report_id) from rm_report where "
                "dfm_id = 'SHELLR1'")
                .toString(),
            QStringLiteral("SHELLP1"));
  EXPECT_EQ(
      sql("select count(*) from dict_setting where setting_id = 'UPDATE_VERSION_QRV'").toInt(), 0);
  const auto members = ZipMembers(log);
  ASSERT_FALSE(members.isEmpty());
  const QString errors = FromCp1251(members.last().second);
  EXPECT_TRUE(errors.contains("shellr1\\access\\a1\\Main.txt")) << errors.toStdString();
  sql("delete from rm_report where dfm_id = 'SHELLR1'");
  sql("delete from rm_dfm where dfm_id = 'SHELLR1'");
}

// The wizard meets an update row of an interrupted earlier run as the console does: the upgrade
// does not apply, the reason names the folder and asks for the restore, nothing can be run.
TEST_F(ShellDb, WizardRefusesAfterAnInterruptedRun) {
  sql("insert into dict_setting values ('UPDATE_VERSION_QRV', '1.1.1.0.0')");
  SetCommandLine({"tovek"});
  usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}});
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  EXPECT_FALSE(form->Prepare(false));
  EXPECT_FALSE(form->btnExecute->isEnabled());
  const QString reason = form->GetErrorText();
  EXPECT_TRUE(reason.contains(QStringLiteral("каталогу Upd1.1.1.0.0"))) << reason.toStdString();
  EXPECT_TRUE(reason.contains(QStringLiteral("з резервної копії"))) << reason.toStdString();
  EXPECT_EQ(form->lblStatus->text(), form->Runner->GetLastError());
  form.reset();
  endRunSession();
  EXPECT_EQ(items(), QString());
  EXPECT_EQ(version(), QStringLiteral("1.1.0.0"));
  sql("delete from dict_setting where setting_id = 'UPDATE_VERSION_QRV'");
}

// The close box while a run goes on is Stop: it asks the stop question and the window stays on
// screen; a run the user stopped or that had errors then asks the closing question when the
// window is closed, removes the log archive only after it, and the program's exit code is never
// 0 for it.
TEST_F(ShellDb, TheCloseBoxDuringARunStopsItAndTheOutcomeDecidesTheClosing) {
  struct CloseBoxCase {
    const char *Name;
    QString Item;
    int StopAnswer; // to the stop question
    int ExitCode;
    QString Version;
    QString Rows;
    bool ClosingQuestion;
  };
  const QString slowItem = QStringLiteral("select pg_sleep(1.5);\r\n") + okItem.arg(1);
  const CloseBoxCase cases[] = {
      {"clean run, not stopped", slowItem, mrNo, 0, "1.2.0.0", "1", false},
      // The stop cancels the sleep; nothing more of the item runs and its pending work is
      // rolled back. A folder that was stopped or had an error stays marked: no version is
      // recorded.
      {"clean run, stopped", slowItem, mrYes, int(ecRunFailed), "1.1.0.0", "", true},
      {"failing run, not stopped", slowItem + badItem, mrNo, int(ecRunFailed), "1.1.0.0", "1",
       true},
  };
  for (const CloseBoxCase &c : cases) {
    SCOPED_TRACE(c.Name);
    freshCase();
    ui->ByText = {{StopQuestion, c.StopAnswer}, {ClosingQuestion, 92}};
    TFakeBackupHelper::TLog backup;
    backup.RestoreResult = false;
    recordBackups(backup);
    SetCommandLine({"tovek"});
    usePackage({{"Upd1.1.1.0.0/010_a.sql", c.Item}});

    QElapsedTimer running;
    bool clicked = false, closedDuringRun = false, shownAfterClose = false, stopShown = false;
    bool closedAfterRun = false;
    QString tempDir, logPage;
    QStringList membersBeforeClosing;
    const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
      if (!clicked) {
        clicked = true;
        tempDir = Form.TempDir;
        ClickLater(Form.btnExecute);
        return;
      }
      if (Form.Flow->RunState == TfrmPatchExecutor::TRunState::Running &&
          Form.pcDetail->currentWidget() == Form.tsProgress) {
        if (!running.isValid())
          running.start();
        // Stop is on the progress page (seen with the details open).
        stopShown = stopShown || !Form.ProgressForm->btnCancel->isHidden();
        // Into the statement, then the close box.
        if (!closedDuringRun && running.elapsed() > 500) {
          closedDuringRun = true;
          Form.close();
          shownAfterClose = Form.isVisible();
        }
        return;
      }
      if (Form.Flow->RunState == TfrmPatchExecutor::TRunState::Idle && closedDuringRun &&
          !closedAfterRun && Form.isVisible()) {
        closedAfterRun = true;
        logPage = Form.memLog->toPlainText();
        for (const auto &m : ZipMembers(Form.GetLogFileName()))
          membersBeforeClosing << m.first.mid(14);
        Form.close();
      }
    });
    endRunSession();
    ASSERT_TRUE(closedDuringRun);
    EXPECT_TRUE(shownAfterClose) << "the close box must not hide the window during a run";
    EXPECT_TRUE(stopShown);
    EXPECT_EQ(exitCode, c.ExitCode);
    EXPECT_EQ(version(), c.Version);
    EXPECT_EQ(items(), c.Rows);
    QStringList texts;
    for (const TUserMessage &m : ui->Shown)
      texts << m.Text;
    EXPECT_EQ(texts.filter(StopQuestion).size(), 1) << texts.join('|').toStdString();
    EXPECT_EQ(texts.filter(ClosingQuestion).size(), c.ClosingQuestion ? 1 : 0)
        << texts.join('|').toStdString();
    EXPECT_EQ(closedAfterRun, c.ClosingQuestion);
    if (c.ClosingQuestion) {
      // The outcome was told before the question, with the log archive it names.
      EXPECT_EQ(texts.filter(QRegularExpression("^При модифікації виникли помилки")).size(), 1);
      EXPECT_TRUE(logPage.contains("передайте файл")) << logPage.toStdString();
      EXPECT_TRUE(membersBeforeClosing.contains("ErrantScripts.txt"))
          << membersBeforeClosing.join(' ').toStdString();
    } else {
      EXPECT_EQ(texts.filter("Модифікація успішно виконана").size(), 1);
    }
    EXPECT_FALSE(QDir(tempDir).exists());
  }
}

// Answers as TAnsweringInteraction does, after a wait of its own for the stop question: the
// user reads it while the statement the Stop was meant for ends on the server.
class TSlowStopInteraction : public TAnsweringInteraction {
public:
  int StopDelayMs = 0;
  int ShowMessage(const TUserMessage &Message) override {
    if (Message.Text.startsWith(StopQuestion) && StopDelayMs > 0)
      QThread::msleep(unsigned(StopDelayMs));
    return TAnsweringInteraction::ShowMessage(Message);
  }
};

// Whether the run's engine is reading its package through before it changes anything: the
// progress shows the progress page and the backup is done, while the folders' range is not yet
// set (one folder and the version: 2) and no item's output is open.
bool checkingThePackage(TfrmPatchExecutor &Form) {
  return Form.Flow->RunState == TfrmPatchExecutor::TRunState::Running && Form.Flow->BackupResult &&
         Form.pcDetail->currentWidget() == Form.tsProgress &&
         Form.ProgressForm->prgbTotal->maximum() != 2 && GetOraScript().LogLines.isEmpty() &&
         !GetOraScript().LogLines.IsEntryOpen();
}

// Comment lines of Chars characters in all, as a long note before a statement is written.
QString commentLines(qsizetype Chars) {
  const QString line =
      QStringLiteral("-- рядок опису змін, який лише коментує наступну команду\r\n");
  QString text;
  text.reserve(Chars + line.size());
  while (text.size() < Chars)
    text += line;
  return text;
}

// Stop confirmed at each step of a run, from the package's check to its log archive: what the
// window says and how the program ends match what the database holds afterwards, as psql reads
// it. A stop before the first folder is marked changes nothing and is told so; one while an
// item runs (its statement, or a long run of its comment lines streamed to the log) gives up
// the rest of it, a statement after it included; one confirmed after the new version was
// recorded changes nothing of a finished run, and once it is recorded Stop is not offered.
TEST_F(ShellDb, StopAtEachStepEndsAsTheDatabaseSays) {
  struct StopCase {
    const char *Name;
    QList<TTestItem> Items;
    std::function<bool(TfrmPatchExecutor &)> At; // when the user presses Stop
    bool CloseBox;    // the close box instead of the progress page's Stop
    bool SlowVersion; // the version block waits on the server for two seconds
    int StopDelayMs;  // the user reads the stop question this long
    bool StopAsked;
    int ExitCode;
    QString Says; // shown to the user at the end
    QString Version, Rows, Marks;
    bool Restored; // the failure path asked for the backup to be restored
  };
  const QString ended =
      QStringLiteral("Модифікацію зупинено до її початку: базу даних не змінено.");
  const QString failed = QStringLiteral("При модифікації виникли помилки.");
  const QString done = QStringLiteral("Модифікація успішно виконана");
  // The item's output opens with its banner, which names it.
  const auto itemRuns = [](const char *Item) {
    return [Item](TfrmPatchExecutor &Form) {
      const TScriptLog &log = GetOraScript().LogLines;
      return Form.Flow->RunState == TfrmPatchExecutor::TRunState::Running && log.IsEntryOpen() &&
             log.OpenEntry().contains(QLatin1String(Item));
    };
  };
  // The folder's log is in the archive once its version is recorded; the run's own comes after
  // the version block.
  const auto versionBlockRuns = [](TfrmPatchExecutor &Form) {
    if (Form.Flow->RunState != TfrmPatchExecutor::TRunState::Running)
      return false;
    QStringList names;
    for (const auto &m : ZipMembers(Form.GetLogFileName()))
      names << m.first.mid(14);
    return names.contains("UPD1.1.1.0.0.txt") && !names.contains("ServiceScripts.txt");
  };
  const QString sleepThen = QStringLiteral("select pg_sleep(1.5) from dual;\r\n");
  const StopCase cases[] = {
      {"during the package's check",
       {{"Upd1.1.1.0.0/010_a.sql", commentLines(24 << 20) + okItem.arg(1)}},
       checkingThePackage,
       false,
       false,
       0,
       true,
       int(ecRefused),
       ended,
       "1.1.0.0",
       "",
       "0",
       false},
      {"during the last item",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)},
        {"Upd1.1.1.0.0/020_b.sql", sleepThen + okItem.arg(2)}},
       itemRuns("020_b.sql"),
       false,
       false,
       0,
       true,
       int(ecRunFailed),
       failed,
       "1.1.0.0",
       "",
       "1",
       true},
      {"while a long run of comment lines is streamed",
       {{"Upd1.1.1.0.0/010_a.sql",
         okItem.arg(1) + commentLines(6 << 20) +
             QStringLiteral("create table shell_after (id integer);\r\n") + okItem.arg(2)}},
       [](TfrmPatchExecutor &) {
         const TScriptLog &log = GetOraScript().LogLines;
         return log.IsEntryOpen() && log.OpenEntryLength() > (2 << 20);
       },
       false,
       false,
       0,
       true,
       int(ecRunFailed),
       failed,
       "1.1.0.0",
       "",
       "1",
       true},
      {"while the version block runs",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
       versionBlockRuns,
       false,
       true,
       0,
       true,
       int(ecRunFailed),
       failed,
       "1.1.1.0.0",
       "1",
       "0",
       true},
      {"confirmed once the version block ended",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
       versionBlockRuns,
       false,
       true,
       3000,
       true,
       0,
       done,
       "1.2.0.0",
       "1",
       "0",
       false},
      {"after the version was recorded (service scripts, log archive)",
       {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
       [](TfrmPatchExecutor &Form) {
         return Form.Flow->RunState == TfrmPatchExecutor::TRunState::Finishing;
       },
       true,
       false,
       0,
       false,
       0,
       done,
       "1.2.0.0",
       "1",
       "0",
       false},
  };
  for (const StopCase &c : cases) {
    SCOPED_TRACE(c.Name);
    freshCase();
    sql(QStringLiteral("drop table if exists shell_after"));
    sql(QStringLiteral("drop trigger if exists shell_slow_version on dict_setting"));
    if (c.SlowVersion) {
      sql(QStringLiteral("create or replace function shell_slow_version() returns trigger "
                         "language plpgsql as $$ begin perform pg_sleep(2); return new; end $$"));
      sql(QStringLiteral("create trigger shell_slow_version before update or insert on "
                         "dict_setting for each row when (new.setting_value = '1.2.0.0') "
                         "execute function shell_slow_version()"));
    }
    const auto dropTrigger = qScopeGuard([this] {
      sql(QStringLiteral("drop trigger if exists shell_slow_version on dict_setting"));
    });
    auto slow = std::make_shared<TSlowStopInteraction>();
    slow->StopDelayMs = c.StopDelayMs;
    slow->ByText = {{StopQuestion, mrYes}, {ClosingQuestion, 92}};
    ui = slow;
    SetUserInteraction(ui);
    TFakeBackupHelper::TLog backup;
    backup.RestoreResult = false;
    recordBackups(backup);
    SetCommandLine({"tovek"});
    usePackage(c.Items);

    bool clicked = false, pressed = false, closed = false, executeOffered = false;
    bool atLogEnd = false;
    QString status, logPage;
    const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
      if (!clicked) {
        clicked = true;
        ClickLater(Form.btnExecute);
        return;
      }
      if (!pressed && c.At(Form)) {
        pressed = true;
        if (c.CloseBox)
          Form.close();
        else
          QTest::mouseClick(Form.ProgressForm->btnCancel, Qt::LeftButton);
        return;
      }
      if (pressed && !closed && Form.Flow->RunState == TfrmPatchExecutor::TRunState::Idle &&
          Form.isVisible()) {
        closed = true;
        status = Form.lblStatus->text();
        logPage = Form.memLog->toPlainText();
        executeOffered = Form.btnExecute->isEnabled();
        QApplication::processEvents();
        atLogEnd = Form.memLog->verticalScrollBar()->value() ==
                   Form.memLog->verticalScrollBar()->maximum();
        Form.close();
      }
    });
    endRunSession();
    ASSERT_TRUE(pressed) << "the step was never seen";
    const QStringList texts = shownTexts();
    EXPECT_EQ(texts.filter(StopQuestion).size(), c.StopAsked ? 1 : 0)
        << texts.join('|').toStdString();
    EXPECT_EQ(exitCode, c.ExitCode) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.filter(c.Says).isEmpty()) << texts.join('|').toStdString();
    // What psql reads.
    EXPECT_EQ(version(), c.Version);
    EXPECT_EQ(items(), c.Rows);
    EXPECT_EQ(sql(QStringLiteral("select count(*) from dict_setting where setting_id = "
                                 "'UPDATE_VERSION_QRV'"))
                  .toString(),
              c.Marks);
    EXPECT_EQ(backup.Calls.contains(QStringLiteral("restore")), c.Restored)
        << backup.Calls.join(' ').toStdString();
    // Nothing after the streamed comment lines ran, not even what commits by itself.
    EXPECT_TRUE(sql(QStringLiteral("select to_regclass('shell_after') is null")).toBool());
    if (c.ExitCode == int(ecRefused)) {
      // Nothing to keep: the run may start again, and closing asks nothing.
      EXPECT_EQ(status, c.Says);
      EXPECT_TRUE(executeOffered);
      EXPECT_TRUE(logPage.contains(c.Says)) << logPage.toStdString();
      EXPECT_TRUE(texts.filter(ClosingQuestion).isEmpty()) << texts.join('|').toStdString();
      EXPECT_TRUE(texts.filter(failed).isEmpty()) << texts.join('|').toStdString();
    } else if (c.ExitCode == 0) {
      EXPECT_TRUE(texts.filter(failed).isEmpty()) << texts.join('|').toStdString();
    } else {
      EXPECT_EQ(status, c.Says);
      // The log page opens on how the run ended.
      EXPECT_TRUE(atLogEnd);
      // A folder left marked is told as the run's closing note; one whose version is recorded
      // is not.
      EXPECT_EQ(logPage.contains(QStringLiteral("встановлено не повністю")), c.Marks == "1")
          << logPage.toStdString();
    }
    sql("delete from dict_setting where setting_id = 'UPDATE_VERSION_QRV'");
  }
}

// While a statement of ten seconds runs, the window keeps serving its events (until the user
// stops it, the longest pause between two ticks of a 10 ms timer stays under half a second,
// against the statement's ten: a bound a loaded machine's scheduler stays within), and Stop
// cancels the statement: the run ends within a second of the user's answer, as a stopped run
// with the cancel in its log. Nothing more of the item runs (the table its next statement
// would create, which no rollback could undo, is not there) and the row it inserted before the
// statement is rolled back; the item's output up to the cancel and the reason are in the log
// archive.
TEST_F(ShellDb, TheWindowAnswersDuringALongStatementAndStopCancelsIt) {
  struct LongCase {
    const char *Name;
    bool Stop;
  };
  const LongCase cases[] = {{"waited out", false}, {"stopped", true}};
  for (const LongCase &c : cases) {
    SCOPED_TRACE(c.Name);
    freshCase();
    ui->ByText = {{StopQuestion, mrYes}, {ClosingQuestion, 92}};
    TFakeBackupHelper::TLog backup;
    recordBackups(backup);
    SetCommandLine({"tovek", "-fast"});
    sql(QStringLiteral("drop table if exists shell_after"));
    usePackage(
        {{"Upd1.1.1.0.0/010_a.sql",
          okItem.arg(1) + QStringLiteral("select pg_sleep(10);\r\n") +
              QStringLiteral("create table shell_after (id integer);\r\n") + okItem.arg(2)}});

    QElapsedTimer sinceTick, sinceStop, run;
    qint64 longestPause = 0, stopToEnd = -1;
    QString pauseAt;
    bool clicked = false, stopped = false;
    QString logPage;
    QStringList members, memberNames;
    const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
      if (!clicked) {
        clicked = true;
        ClickLater(Form.btnExecute);
        return;
      }
      if (Form.Flow->RunState == TfrmPatchExecutor::TRunState::Running) {
        if (!run.isValid())
          run.start();
        // Until the stop: the cancel request itself is a connection of its own to the server.
        if (sinceTick.isValid() && !stopped && sinceTick.elapsed() > longestPause) {
          longestPause = sinceTick.elapsed();
          pauseAt = QStringLiteral("%1 ms into the run, at \"%2\"")
                        .arg(run.elapsed())
                        .arg(Form.ProgressForm->lblDetail->text());
        }
        sinceTick.start();
        if (c.Stop && !stopped && run.elapsed() > 2000) {
          stopped = true;
          QTest::mouseClick(Form.ProgressForm->btnCancel, Qt::LeftButton);
          sinceStop.start();
        }
        return;
      }
      if (stopped && stopToEnd < 0)
        stopToEnd = sinceStop.elapsed();
      if (Form.Flow->RunState == TfrmPatchExecutor::TRunState::Idle && run.isValid() &&
          Form.isVisible()) {
        logPage = Form.memLog->toPlainText();
        for (const auto &m : ZipMembers(Form.GetLogFileName())) {
          members << FromCp1251(m.second);
          memberNames << m.first.mid(14);
        }
        Form.close();
      }
    });
    endRunSession();
    ASSERT_TRUE(run.isValid());
    EXPECT_LT(longestPause, 500) << "the window served no events for " << longestPause << " ms, "
                                 << pauseAt.toStdString();
    if (!c.Stop) {
      EXPECT_GE(run.elapsed(), 10000);
      EXPECT_EQ(exitCode, 0);
      EXPECT_EQ(version(), QStringLiteral("1.2.0.0"));
      EXPECT_EQ(items(), QStringLiteral("1,2"));
      continue;
    }
    ASSERT_TRUE(stopped);
    EXPECT_GE(stopToEnd, 0);
    EXPECT_LT(stopToEnd, 1000);
    EXPECT_EQ(exitCode, int(ecRunFailed));
    // The sleep was cancelled, nothing after it ran, the insert before it was rolled back, and
    // the run ended with the stopped folder still marked, so no version was recorded.
    EXPECT_EQ(version(), QStringLiteral("1.1.0.0"));
    EXPECT_EQ(items(), QString());
    EXPECT_EQ(sql(QStringLiteral("select to_regclass('shell_after') is null")).toBool(), true);
    EXPECT_EQ(sql(QStringLiteral("select setting_value from dict_setting where setting_id = "
                                 "'UPDATE_VERSION_QRV'"))
                  .toString(),
              QStringLiteral("1.1.1.0.0"));
    const qsizetype errant = memberNames.indexOf(QStringLiteral("ErrantScripts.txt"));
    ASSERT_GE(errant, 0) << memberNames.join(' ').toStdString();
    // The item's output up to the cancelled statement, then why the run ended.
    // The item's own log too ends at the cancelled statement.
    bool itemLogged = false;
    for (qsizetype i = 0; i < members.size(); ++i)
      itemLogged = itemLogged || (i != errant && members[i].contains("010_a.sql") &&
                                  members[i].contains("ORA-01013"));
    EXPECT_TRUE(itemLogged) << members.join('\n').toStdString();
    const QString errors = members[errant];
    EXPECT_TRUE(errors.contains("010_a.sql")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("ORA-01013")) << errors.toStdString();
    EXPECT_GT(errors.indexOf("Модифікацію перервано користувачем"), errors.indexOf("ORA-01013"))
        << errors.toStdString();
    EXPECT_FALSE(members.join('\n').contains("shell_after")) << members.join('\n').toStdString();
    EXPECT_TRUE(logPage.contains("При модифікації виникли помилки.")) << logPage.toStdString();
    sql("delete from dict_setting where setting_id = 'UPDATE_VERSION_QRV'");
  }
}

// On a screen of 800x600 at 150 % (533x400 in the program's pixels) a failed run of a package
// with a long headline and many lines of details keeps every window on the screen: the wizard
// with its log page and buttons, the closing question and the save dialog, each button as wide
// as its caption. Run in a child process of its own, where Qt takes the scale factor.
TEST_F(ShellDb, OnASmallScaledScreenTheWindowsOfAFailedRunFit) {
  if (qgetenv("TOVEK_SCALED_CHILD") != "1") {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVEK_SCALED_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    // One screen of 800x600.
    const QString screens = dir.filePath(QStringLiteral("screens.json"));
    {
      QFile config(screens);
      ASSERT_TRUE(config.open(QIODevice::WriteOnly));
      config.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800,
                      "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + screens);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ShellDb.OnASmallScaledScreenTheWindowsOfAFailedRunFit")});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return;
  }
  const QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), 1.5);
  const QRect room = screen->availableGeometry();
  ASSERT_EQ(room.size(), QSize(533, 400));
  // What the title bar and frame take beside a window's own area.
  constexpr int frame = 32;

  SetUserInteraction(std::make_shared<TDialogUserInteraction>());
  TFakeBackupHelper::TLog backup;
  backup.RestoreResult = false;
  recordBackups(backup);
  SetCommandLine({"tovek"});
  TTestParams params;
  params.VersionCaption = QStringLiteral("Оновлення програмного комплексу «Облік матеріальних "
                                         "цінностей та розрахунків з постачальниками»#13#10до "
                                         "версії 1.2.0.0");
  QStringList details;
  for (int i = 1; i <= 20; ++i)
    details << QStringLiteral("Рядок %1 опису змін цієї версії").arg(i);
  params.VersionDetail = details.join(QStringLiteral("#13#10"));
  usePackage({{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1) + badItem}}, params);

  QStringList problems, dialogs;
  const auto fits = [&](QWidget *Window, const QString &Name) {
    if (Window->width() > room.width() || Window->height() + frame > room.height())
      problems
          << QStringLiteral("%1 is %2x%3").arg(Name).arg(Window->width()).arg(Window->height());
    for (QAbstractButton *button : Window->findChildren<QAbstractButton *>()) {
      if (!button->isVisible() || button->text().isEmpty())
        continue;
      const QRect inWindow(button->mapTo(Window, QPoint(0, 0)), button->size());
      if (!Window->rect().contains(inWindow))
        problems << Name + QStringLiteral(": button outside: ") + button->text();
      const QString caption = QString(button->text()).remove(QLatin1Char('&'));
      if (button->width() < button->fontMetrics().horizontalAdvance(caption))
        problems << Name + QStringLiteral(": caption cut: ") + caption;
    }
  };
  bool clicked = false, looked = false, saveAnswered = false;
  QString logPage;
  QTimer dialogDriver;
  QObject::connect(&dialogDriver, &QTimer::timeout, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || qobject_cast<TfrmPatchExecutor *>(modal) || modal->property("seen").toBool())
      return;
    modal->setProperty("seen", true);
    dialogs << modal->windowTitle();
    fits(modal, modal->metaObject()->className());
    if (auto *message = qobject_cast<TfrmMessageDlg *>(modal)) {
      // The closing question: save first (a look at the save dialog), then leave.
      const QList<QPushButton *> &buttons = message->ButtonControls();
      QPushButton *chosen = buttons.last();
      if (buttons.size() == 2 && !saveAnswered) {
        saveAnswered = true;
        chosen = buttons.first();
      }
      QTimer::singleShot(0, chosen, &QPushButton::click);
    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
      QTimer::singleShot(0, dialog, &QDialog::reject);
    }
  });
  dialogDriver.start(20);
  QString tempDir;
  QList<QPair<QString, QByteArray>> members;
  const int exitCode = RunWizard([&](TfrmPatchExecutor &Form) {
    if (!clicked) {
      clicked = true;
      tempDir = Form.TempDir;
      fits(&Form, QStringLiteral("ready window"));
      Form.btnDetails->click();
      fits(&Form, QStringLiteral("details"));
      // The twentieth line of the details can be scrolled to.
      auto *scroller = Form.tsInfo->findChild<QScrollArea *>();
      if (!scroller || !scroller->verticalScrollBar()->isVisible())
        problems << QStringLiteral("the details do not scroll");
      Form.btnDetails->click();
      QTest::mouseClick(Form.btnExecute, Qt::LeftButton);
      return;
    }
    if (!looked && Form.Flow->RunState == TfrmPatchExecutor::TRunState::Idle) {
      looked = true;
      fits(&Form, QStringLiteral("log page"));
      logPage = Form.memLog->toPlainText();
      members = ZipMembers(Form.GetLogFileName());
      if (Form.pcDetail->currentWidget() != Form.tsLog)
        problems << QStringLiteral("the log page is not shown");
      Form.close();
      // The save dialog was cancelled: the window stayed, and is closed again.
      Form.close();
    }
  });
  dialogDriver.stop();
  endRunSession();
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_EQ(exitCode, int(ecRunFailed));
  EXPECT_TRUE(logPage.contains("При модифікації виникли помилки.")) << logPage.toStdString();
  ASSERT_TRUE(baseNames(members).contains("ErrantScripts.txt"));
  EXPECT_TRUE(FromCp1251(members.last().second).contains("ORA-00942"));
  // The failure message, the closing question, the save dialog, the closing question again.
  EXPECT_EQ(dialogs.size(), 4) << dialogs.join('|').toStdString();
  EXPECT_NE(version(), QStringLiteral("1.2.0.0"));
  EXPECT_FALSE(QDir(tempDir).exists());
}

} // namespace
