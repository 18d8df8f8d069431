// Renders the windows built on the template grid over real records to PNG files, so that their
// look can be checked by eye: the report selection window with its list, a grid window with its
// cell editor open, its column settings window and its export window. Needs the test cluster:
// grid_screenshots <folder>, with TOVEK_TEST_DB set as CTest sets it ("<cluster folder>,<port>").
#include "DbSession.h"
#include "Screenshot.h"
#include "engine/reports/fSelectLoadedReport.h"
#include "shared/form/fExportGrid.h"
#include "shared/form/fSettingGrid.h"
#include "shared/lib/OracleDataSetEx.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <cstdio>
#include <ctime>

namespace {

QString outDir;

void save(QWidget *Window, const QString &Name) {
  if (!SaveWindowShot(Window, outDir, Name)) {
    std::fprintf(stderr, "cannot write %s/%s.png\n", qPrintable(outDir), qPrintable(Name));
    std::exit(1);
  }
}

void useTestDatabase() {
  const QByteArray spec = qgetenv("TOVEK_TEST_DB");
  const int comma = spec.lastIndexOf(',');
  if (comma <= 0) {
    std::fprintf(stderr, "TOVEK_TEST_DB is not set\n");
    std::exit(1);
  }
  qputenv("TOVEK_TEST_PGHOST", spec.left(comma) + "/socket");
  qputenv("TOVEK_TEST_PGPORT", spec.mid(comma + 1));
  qputenv("PGPASSFILE", spec.left(comma) + "/pgpass");
}

void selectionWindow(TOracleSession &Session) {
  auto form = TfrmAnyForm::Create<TfrmSelectLoadedReport>(&Session);
  const QDateTime installed(QDate(2021, 3, 5), QTime(10, 0));
  for (const char *id : {"R2", "R3"}) {
    TLoadedReportRow &row = form->memReport.Append();
    row.DFM_ID = QString::fromLatin1(id);
    row.LOGIN = QStringLiteral("IVAN");
    row.REPORT_DATE = installed;
  }
  form->FillFromIndex(
      {QStringLiteral("Версія=7.2.0.15"), QStringLiteral("ІД звіта=R1"),
       QStringLiteral("Назва звіта=Реєстр платіжних доручень за період"),
       QStringLiteral("Автор звіта=PETRO"),
       QStringLiteral("Дата останньої зміни=06.03.2021 9:15:00"), QStringLiteral("ІД звіта=R2"),
       QStringLiteral("Назва звіта=Залишки на рахунках"), QStringLiteral("Автор звіта=IVAN"),
       QStringLiteral("Дата останньої зміни=07.03.2021 11:00:00"), QStringLiteral("ІД звіта=R3"),
       QStringLiteral("Назва звіта=Старий звіт про обороти"), QStringLiteral("Автор звіта=IVAN"),
       QStringLiteral("Дата останньої зміни=01.03.2021 8:00:00")});
  form->lblRMVersion->setText(QStringLiteral("Версія архіву: 7.2.0.15"));
  form->show();
  save(form.get(), QStringLiteral("SelectLoadedReport"));
  form->cbOldReportVisible->setChecked(true);
  form->cbOldReportVisibleClick();
  form->cbSelectAll->setChecked(true);
  form->cbSelectAllClick();
  save(form.get(), QStringLiteral("SelectLoadedReport_all"));
}

// The column settings window over a grid's columns, as its menu item opens it.
void columnSettings(TOracleSession &Session, TDBGridEh &Grid) {
  auto settings = TfrmAnyForm::Create<TfrmSettingGrid>();
  settings->odsGridSettings->SetSession(&Session);
  settings->TargetGrid = &Grid;
  settings->PrepareShowModal();
  settings->show();
  save(settings.get(), QStringLiteral("SettingGrid"));
}

// The export window of a grid whose records can be marked, as Ctrl+E opens it.
void exportWindow(TDBGridEh &Grid) {
  auto window = TfrmAnyForm::Create<TfrmExportGrid>(&Grid);
  window->dbcIsExportSelectedOnly->setVisible(true);
  window->show();
  save(window.get(), QStringLiteral("ExportGrid"));
  window->SetExportType(1); // CSV: the separator can be typed
  save(window.get(), QStringLiteral("ExportGrid_csv"));
}

void gridWithEditor(TOracleSession &Session) {
  TOracleQuery q(&Session);
  q.SetSQL(QStringLiteral("create temp table shot_people (id integer primary key, surname "
                          "varchar(40), first_name varchar(40), amount numeric(10,2))"));
  q.Execute();
  q.SetSQL(QStringLiteral("insert into shot_people values (1, 'Шевченко', 'Тарас', 1250.5), "
                          "(2, 'Українка', 'Леся', 980), (3, 'Франко', 'Іван', null)"));
  q.Execute();
  auto data = std::make_unique<TOracleDataSetEx>();
  data->SetSession(&Session);
  data->SetSQL(QStringLiteral("select t.*, t.ctid::text as rowid from shot_people t order by id"));
  data->LockingMode = lmNone;
  auto form = TfrmAnyForm::Create<TfrmTemplGN>();
  form->setWindowTitle(QStringLiteral("Працівники"));
  form->SetDataSet(data.get());
  form->dbgMain->AddColumn(QStringLiteral("ID"), QStringLiteral("Код"), 50);
  form->dbgMain->AddColumn(QStringLiteral("SURNAME"), QStringLiteral("Прізвище"), 160);
  form->dbgMain->AddColumn(QStringLiteral("FIRST_NAME"), QStringLiteral("Ім'я"), 140);
  form->dbgMain->AddColumn(QStringLiteral("AMOUNT"), QStringLiteral("Сума"), 100);
  data->Open();
  form->show();
  data->Next();
  form->dbgMain->SetSelectedIndex(2);
  form->dbgMain->setFocus();
  // Typed as the user types: the first letter opens the editor, the rest goes into it.
  const QString typed = QStringLiteral("Олена");
  QWidget *target = form->dbgMain;
  for (QChar c : typed) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    if (TDBGridInplaceEdit2 *editor = form->dbgMain->InplaceEditor())
      target = editor;
  }
  save(form.get(), QStringLiteral("TemplGN_editor"));
  form->dbgMain->HideEditor(false);
  columnSettings(Session, *form->dbgMain);
  exportWindow(*form->dbgMain);
  form.reset();
  Session.Rollback();
}

// Values as scripts leave them, on Kyiv time over a session in UTC: a moment, the wall clock
// the spring change skips, infinity, a date before Christ, numbers beyond a double; the cell
// editor open on the 20-digit number.
void gridWithStoredValues(TOracleSession &Session) {
  qputenv("TZ", "Europe/Kyiv");
  tzset();
  TOracleQuery q(&Session);
  for (const char *sql :
       {"alter session set time_zone = 'UTC'",
        "create temp table shot_stored (account numeric(20,0), rate numeric(38,10), moment "
        "timestamptz, wall timestamp)",
        "insert into shot_stored values (12345678901234567890, 1234567.1234567891, '2024-07-01 "
        "04:08:00+00', '2024-03-31 03:30:00'), (-98765432109876543210, 0.0000000001, "
        "'infinity', '0044-03-15 12:00:00 BC')"}) {
    q.SetSQL(QString::fromLatin1(sql));
    q.Execute();
  }
  auto data = std::make_unique<TOracleDataSetEx>();
  data->SetSession(&Session);
  data->SetSQL(QStringLiteral("select t.*, t.ctid::text as rowid from shot_stored t"));
  data->LockingMode = lmNone;
  auto form = TfrmAnyForm::Create<TfrmTemplGN>();
  form->setWindowTitle(QStringLiteral("Рахунки"));
  form->SetDataSet(data.get());
  form->dbgMain->AddColumn(QStringLiteral("ACCOUNT"), QStringLiteral("Рахунок"), 170);
  form->dbgMain->AddColumn(QStringLiteral("RATE"), QStringLiteral("Курс"), 150);
  form->dbgMain->AddColumn(QStringLiteral("MOMENT"), QStringLiteral("Момент"), 130);
  form->dbgMain->AddColumn(QStringLiteral("WALL"), QStringLiteral("Час"), 150);
  data->Open();
  form->resize(680, 300);
  form->show();
  form->dbgMain->SetSelectedIndex(0);
  form->dbgMain->setFocus();
  form->dbgMain->ShowEditor();
  save(form.get(), QStringLiteral("TemplGN_stored"));
  form->dbgMain->HideEditor(false);
  form.reset();
  Session.Rollback();
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  useTestDatabase();
  QApplication app(argc, argv);
  outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  auto session = OpenTestSession();
  selectionWindow(*session);
  gridWithEditor(*session);
  gridWithStoredValues(*session);
  return 0;
}
