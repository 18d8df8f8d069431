// Renders the wizard at each step of real runs against the test cluster to PNG files, with the
// dialogs a user meets on the way, so that they can be looked at: wizard_screenshots <folder>.
// The cluster comes from TOVEK_TEST_PGHOST, TOVEK_TEST_PGPORT and PGPASSFILE (scripts/screenshots
// starts one). The backup steps are recorded instead of stopping the database; everything else
// (the runner, the scripts, the windows and dialogs) is the program's own.
#include "Screenshot.h"
#include "TestEnv.h"
#include "support/ShellTestSupport.h"

#include "backup/cDBDataStructure.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "engine/core/cTOVEKExecutor.h"
#include "engine/core/uMethod.h"
#include "platform/Application.h"
#include "shared/form/FltButtons.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libErrorDlg.h"
#include "shared/lib/libProgressBars.h"
#include "shared/lib/uAppExceptionHandler.h"
#include "shared/lib/uDialogUserInteraction.h"
#include "shared/util/uRegistry.h"
#include "tovek/cCMDCommands.h"
#include "tovek/fChangeLoginPassw.h"
#include "tovek/fMainPatchExecute.h"

#include <QAbstractButton>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <functional>

namespace {

QString outDir;
int written = 0;
int problems = 0;

// Put before every name: a second rendering (a scaled screen) keeps its own files.
QString namePrefix;

void shot(QWidget *Window, const QString &ShortName) {
  const QString Name = namePrefix + ShortName;
  if (!SaveWindowShot(Window, outDir, Name)) {
    std::fprintf(stderr, "cannot write %s/%s.png\n", qPrintable(outDir), qPrintable(Name));
    std::exit(1);
  }
  ++written;
}

QVariant sql(const QString &Sql) { return OwnerSql(Sql); }

void resetDatabase() {
  sql(QStringLiteral("drop table if exists screen_items"));
  sql(QStringLiteral("create table screen_items (id integer primary key, note text)"));
  sql(QStringLiteral("delete from dict_setting where setting_id in ('PROGRAM_VERSION_QRV', "
                     "'UPDATE_VERSION_QRV')"));
  sql(QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_QRV', '1.1.0.0')"));
}

// Clicks the button of Dialog whose caption, without its "&", is Caption.
void clickButton(QWidget *Dialog, const QString &Caption) {
  for (QAbstractButton *button : Dialog->findChildren<QAbstractButton *>())
    if (button->isVisible() && button->text().remove(QLatin1Char('&')) == Caption) {
      button->click();
      return;
    }
  std::fprintf(stderr, "no button \"%s\" in %s\n", qPrintable(Caption),
               qPrintable(Dialog->windowTitle()));
  ++problems;
  if (auto *dialog = qobject_cast<QDialog *>(Dialog))
    dialog->reject();
}

// The dialogs a step expects, in order: each is photographed when it appears, then answered.
struct TExpected {
  QString Name;
  std::function<void(QWidget *)> Answer;
};
std::deque<TExpected> expected;

void watchDialogs() {
  QWidget *modal = QApplication::activeModalWidget();
  if (!modal || modal->property("photographed").toBool() ||
      qobject_cast<TfrmPatchExecutor *>(modal))
    return;
  modal->setProperty("photographed", true);
  if (expected.empty()) {
    std::fprintf(stderr, "unexpected window \"%s\"\n", qPrintable(modal->windowTitle()));
    ++problems;
    shot(modal, QStringLiteral("unexpected_%1").arg(problems));
    if (auto *dialog = qobject_cast<QDialog *>(modal))
      dialog->reject();
    return;
  }
  TExpected next = expected.front();
  expected.pop_front();
  shot(modal, next.Name);
  next.Answer(modal);
}

void checkAllMet(const char *Step) {
  for (const TExpected &e : expected) {
    std::fprintf(stderr, "%s: %s was never shown\n", Step, qPrintable(e.Name));
    ++problems;
  }
  expected.clear();
}

const QString okItem = QStringLiteral("insert into screen_items values (%1, 'запис %1');\r\n"
                                      "select pg_sleep(0.4);\r\n");
const QString badItem = QStringLiteral("insert into screen_missing values (1);\r\n");

TTestParams params(const QString &Password) {
  TTestParams p;
  p.FormCaption = QStringLiteral("Оновлення програми «Облік»");
  p.VersionCaption = QStringLiteral("Оновлення програми «Облік»#13#10до версії 1.2.0.0");
  p.VersionDetail =
      QStringLiteral("Оновлення змінює структуру бази даних програми «Облік».#13#10Перед "
                     "оновленням буде зроблено резервну копію бази даних.#13#10Закрийте всі "
                     "програми, що працюють з базою даних.");
  p.ProgName = QStringLiteral("Облік");
  p.SchemeLogin = testenv::OwnerLogon()->user;
  p.SchemePassword = Password;
  return p;
}

void usePackage(const QString &Dir, const QList<TTestItem> &Items, const TTestParams &Params) {
  UseAsProgram(WriteTestPackage(
      Dir, BuildTestPatch(Items, TestManifest(Params.SchemeLogin), Params.PackagePassword),
      Params.Ini()));
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  InstallApplicationExceptionHandler();
  outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  namePrefix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  if (!QDir().mkpath(outDir) || !testenv::UseTestDatabaseAsLocal() || !testenv::OwnerLogon()) {
    std::fprintf(stderr, "needs the output folder and the test cluster (TOVEK_TEST_PGHOST, "
                         "TOVEK_TEST_PGPORT, PGPASSFILE)\n");
    return 1;
  }
  SetUserInteraction(std::make_shared<TDialogUserInteraction>());
  QTemporaryDir packageDir, temp;
  qputenv("TEMP", temp.path().toUtf8());
  TTestRegistry registry;
  resetDatabase();
  TdmMain module;
  dmMain = &module;
  SetCommandLine({QStringLiteral("tovek")});
  TFakeBackupHelper::TLog backup;
  backup.RestoreResult = false; // nothing was really backed up, so nothing is restored
  TfrmPatchExecutor::SetBackupHelperFactory([&backup](TfrmPatchExecutor &Form) {
    return std::make_unique<TFakeBackupHelper>(&backup, Form.Flow.get());
  });
  QTimer watcher;
  watcher.setInterval(30);
  QObject::connect(&watcher, &QTimer::timeout, &watchDialogs);
  watcher.start();

  // The splash while the program prepares.
  TProgressHelper::Show(QStringLiteral("Підготовка до запуску..."));
  shot(TProgressHelper::Splash(), QStringLiteral("Wizard_01_splash"));
  TProgressHelper::SetText(QStringLiteral("Збереження архівної копії..."));
  shot(TProgressHelper::Splash(), QStringLiteral("Wizard_01_splash_saving"));
  TProgressHelper::Hide();

  // A run that succeeds; the package's password is refused, so the login dialog comes first.
  QList<TTestItem> good;
  for (int i = 0; i < 3; ++i)
    good << TTestItem{QStringLiteral("Upd1.1.1.0.%1/010_a.sql").arg(i), okItem.arg(2 * i + 1)}
         << TTestItem{QStringLiteral("Upd1.1.1.0.%1/020_b.sql").arg(i), okItem.arg(2 * i + 2)};
  usePackage(packageDir.path(), good, params(QStringLiteral("wrong")));
  {
    expected.push_back({QStringLiteral("Wizard_02_login"), [](QWidget *Dialog) {
                          auto *login = static_cast<TfrmChangeLoginPassw *>(Dialog);
                          login->bbtnSelectZero->Click();
                          shot(login, QStringLiteral("Wizard_02_login_more"));
                          // Empty: the owner's password then comes from the cluster's file.
                          login->etUserPassword->clear();
                          login->bbtnSave->Click();
                        }});
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    if (!form->Prepare(false)) {
      std::fprintf(stderr, "the package cannot run: %s\n", qPrintable(form->GetErrorText()));
      return 1;
    }
    checkAllMet("login");
    form->show();
    shot(form.get(), QStringLiteral("Wizard_03_ready"));
    form->btnDetails->click();
    shot(form.get(), QStringLiteral("Wizard_04_details"));

    // While the scripts run: two pictures at different points of the progress.
    QStringList running = {QStringLiteral("Wizard_05_running_a"),
                           QStringLiteral("Wizard_05_running_b")};
    QTimer progressWatcher;
    QObject::connect(&progressWatcher, &QTimer::timeout, [&] {
      TfrmProgress *progress = form->ProgressForm;
      if (running.isEmpty() || form->pcDetail->currentWidget() != form->tsProgress ||
          !progress->isVisible() || progress->lblDetail->text().isEmpty())
        return;
      const int wanted = running.size() == 2 ? 1 : 2;
      if (progress->prgbTotal->value() >= wanted && progress->prgbDetail->value() > 0)
        shot(form.get(), running.takeFirst());
    });
    progressWatcher.start(50);
    expected.push_back({QStringLiteral("Wizard_06_success"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("ОК")); }});
    QTest::mouseClick(form->btnExecute, Qt::LeftButton);
    progressWatcher.stop();
    checkAllMet("success");
    for (const QString &name : running) {
      std::fprintf(stderr, "the progress never reached the point of %s\n", qPrintable(name));
      ++problems;
    }
  }
  module.ossnMain->SetConnected(false);

  // A run that fails: the failure message, the log page, then the closing question, with a
  // look at the save dialog on the way.
  resetDatabase();
  usePackage(packageDir.path(),
             {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}, {"Upd1.1.1.0.1/010_b.sql", badItem}},
             params(testenv::OwnerLogon()->password));
  {
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    form->Prepare(false);
    form->show();
    expected.push_back({QStringLiteral("Wizard_07_failure_message"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("ОК")); }});
    QTest::mouseClick(form->btnExecute, Qt::LeftButton);
    checkAllMet("failure");
    shot(form.get(), QStringLiteral("Wizard_08_after_failure"));
    expected.push_back({QStringLiteral("Wizard_09_closing_question"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("Зберегти")); }});
    expected.push_back({QStringLiteral("Wizard_10_save_dialog"), [](QWidget *Dialog) {
                          if (auto *dialog = qobject_cast<QFileDialog *>(Dialog))
                            dialog->reject();
                        }});
    form->close();
    checkAllMet("closing with saving");
    expected.push_back({QStringLiteral("Wizard_09_closing_question_again"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("Вихід")); }});
    form->close();
    checkAllMet("closing");
  }
  module.ossnMain->SetConnected(false);

  // A run that leaves with an exception (the server's folder is unknown): the failure path, then
  // the default handler's error dialog; the window stays open.
  resetDatabase();
  RegWriteString(HKEY::HKEY_LOCAL_MACHINE, QStringLiteral("\\") + GetInstalledServerKey(),
                 QStringLiteral("PATH"), true, QString());
  usePackage(packageDir.path(), {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
             params(testenv::OwnerLogon()->password));
  {
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    form->Prepare(false);
    form->show();
    expected.push_back({QStringLiteral("Wizard_11_exception_failure_message"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("ОК")); }});
    expected.push_back({QStringLiteral("Wizard_12_exception_error_dialog"), [](QWidget *Dialog) {
                          if (auto *error = qobject_cast<TfrmErrorDlg *>(Dialog))
                            error->btnOk->click();
                        }});
    QTest::mouseClick(form->btnExecute, Qt::LeftButton);
    checkAllMet("exception");
    shot(form.get(), QStringLiteral("Wizard_13_after_exception"));
    expected.push_back({QStringLiteral("Wizard_13_closing_after_exception"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("Вихід")); }});
    form->close();
    checkAllMet("closing after the exception");
  }
  module.ossnMain->SetConnected(false);
  RegWriteString(HKEY::HKEY_LOCAL_MACHINE, QStringLiteral("\\") + GetInstalledServerKey(),
                 QStringLiteral("PATH"), true, registry.Dir.path());

  // A product with a long name and twenty lines of details: the headline and the details fit.
  resetDatabase();
  {
    TTestParams p = params(testenv::OwnerLogon()->password);
    p.VersionCaption = QStringLiteral("Оновлення програмного комплексу «Облік матеріальних "
                                      "цінностей, основних засобів та розрахунків з "
                                      "постачальниками і покупцями»#13#10до версії 1.2.0.0");
    QStringList details;
    for (int i = 1; i <= 20; ++i)
      details << QStringLiteral("%1. Зміна структури таблиць розділу %1 та перерахунок "
                                "залишків")
                     .arg(i);
    p.VersionDetail = details.join(QStringLiteral("#13#10"));
    usePackage(packageDir.path(), {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}}, p);
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    form->Prepare(false);
    form->show();
    shot(form.get(), QStringLiteral("Wizard_14_long_name"));
    form->btnDetails->click();
    shot(form.get(), QStringLiteral("Wizard_15_long_details"));
    form->btnDetails->click();
    form->close();
  }
  module.ossnMain->SetConnected(false);

  // The close box during a run: the stop question, then the stopped run's outcome; the window
  // stays on screen all the while.
  resetDatabase();
  // A new run in this process: a script runner and executors of its own.
  ResetOraScript();
  ResetAlgorithmFactory();
  usePackage(
      packageDir.path(),
      {{"Upd1.1.1.0.0/010_a.sql", QStringLiteral("select pg_sleep(3);\r\n") + okItem.arg(1)}},
      params(testenv::OwnerLogon()->password));
  {
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    form->Prepare(false);
    form->show();
    bool closed = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (closed || form->Flow->RunState != TfrmPatchExecutor::TRunState::Running ||
          form->pcDetail->currentWidget() != form->tsProgress)
        return;
      closed = true;
      form->btnDetails->click();
      shot(form.get(), QStringLiteral("Wizard_16_running_with_stop"));
      form->close();
    });
    closer.start(300);
    expected.push_back({QStringLiteral("Wizard_17_stop_question"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("Так")); }});
    expected.push_back({QStringLiteral("Wizard_18_stopped_message"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("ОК")); }});
    QTest::mouseClick(form->btnExecute, Qt::LeftButton);
    closer.stop();
    checkAllMet("stop");
    shot(form.get(), QStringLiteral("Wizard_19_after_stop"));
    expected.push_back({QStringLiteral("Wizard_20_closing_after_stop"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("Вихід")); }});
    form->close();
    checkAllMet("closing after stop");
  }
  module.ossnMain->SetConnected(false);

  // A backup that fails: the question whether to go on without one, answered no, then the
  // window saying that nothing was changed.
  resetDatabase();
  ResetOraScript();
  ResetAlgorithmFactory();
  backup.BackupResult = false;
  backup.BackupError = QStringLiteral("Операцію перервано. Сервер не вдалося зупинити");
  usePackage(packageDir.path(), {{"Upd1.1.1.0.0/010_a.sql", okItem.arg(1)}},
             params(testenv::OwnerLogon()->password));
  {
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    form->Prepare(false);
    form->show();
    expected.push_back({QStringLiteral("Wizard_21_no_backup_question"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("Ні")); }});
    expected.push_back({QStringLiteral("Wizard_22_not_run_without_backup"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("ОК")); }});
    QTest::mouseClick(form->btnExecute, Qt::LeftButton);
    checkAllMet("no backup");
    shot(form.get(), QStringLiteral("Wizard_23_after_no_backup"));
    // A long status at 100 % with the details open (a backup's last step) keeps every line.
    form->btnDetails->click();
    form->Init(QStringLiteral("Архівація файлів бази даних у резервну копію перед оновленням"),
               QStringLiteral("Копіювання файлів табличних просторів, журналів повторного "
                              "виконання та керуючого файлу"));
    form->SetDetailTitle(QStringLiteral("Копіювання файлів табличних просторів, журналів "
                                        "повторного виконання та керуючого файлу"));
    form->SetTotalPosition(100);
    shot(form.get(), QStringLiteral("Wizard_23_long_status_details"));
    form->Done();
    form->close();
  }
  backup.BackupResult = true;
  module.ossnMain->SetConnected(false);

  // A failed run whose log is saved while its backup cannot be copied beside it (a folder holds
  // the copy's name): the window says so, and closing still asks.
  resetDatabase();
  ResetOraScript();
  ResetAlgorithmFactory();
  usePackage(packageDir.path(), {{"Upd1.1.1.0.0/010_a.sql", badItem}},
             params(testenv::OwnerLogon()->password));
  {
    // The run names the copy by the date of its own clock, set here so that the folder in the
    // way bears that name on any day and the window shows the same text on every rendering.
    QTemporaryDir target;
    QDir(target.path())
        .mkdir(QStringLiteral("Backup_") + testenv::OwnerLogon()->user +
               QStringLiteral("05.03.2024.bkp"));
    SetSaveDialogFunc([&target](const TSaveDialogRequest &, QString &FileName) {
      FileName = QDir(target.path()).filePath(QStringLiteral("patch.pdt.out"));
      return true;
    });
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    form->Flow->Log().SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30)); });
    form->Prepare(false);
    form->show();
    expected.push_back({QStringLiteral("Wizard_24_failure_message"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("ОК")); }});
    QTest::mouseClick(form->btnExecute, Qt::LeftButton);
    checkAllMet("failure before saving");
    expected.push_back({QStringLiteral("Wizard_25_backup_copy_failed"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("ОК")); }});
    form->btnSaveLog->click();
    checkAllMet("saving without the backup");
    shot(form.get(), QStringLiteral("Wizard_26_after_backup_copy_failed"));
    expected.push_back({QStringLiteral("Wizard_27_closing_after_backup_copy_failed"),
                        [](QWidget *Dialog) { clickButton(Dialog, QStringLiteral("Вихід")); }});
    form->close();
    checkAllMet("closing after the backup copy failed");
    SetSaveDialogFunc(nullptr);
  }
  module.ossnMain->SetConnected(false);
  TfrmPatchExecutor::SetBackupHelperFactory(nullptr);
  UseAsProgram(QString());
  dmMain = nullptr;

  std::printf("%d windows written to %s\n", written, qPrintable(QDir(outDir).absolutePath()));
  if (problems)
    std::fprintf(stderr, "%d problems\n", problems);
  return problems ? 1 : 0;
}
