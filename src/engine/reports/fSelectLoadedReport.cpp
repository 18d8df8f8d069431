/*
 * Implements the dialog in which the user picks which reports of an archive to load.
 * `TReportMemTable` keeps the rows in memory and provides the visible order through a `COMPARE`
 * filter and a multi-column sort. The form fills the table from `rm_dfm` (`OpenMemReport`), merges
 * in the archive's index lines and decides an action per report (`FillFromIndex`), and mirrors the
 * visible rows into a cached grid dataset (`refreshView`). Ticks made in the grid flow back into
 * the table through `viewAfterPost`. `SelectLoadedReports` runs these steps in order after a
 * version check and returns the ids of the visible ticked reports.
 */
#include "engine/reports/fSelectLoadedReport.h"

#include "doa/OracleDataSet.h"
#include "engine/reports/cReportLoading.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uFileVersionInfo.h"

#include "shared/class/cGridCommander.h"
#include "shared/lib/OracleDataSetEx.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>

namespace {

// Prefixes of the index lines. A report's block is an id line followed by its title, author and
// date lines at offsets 1, 2 and 3.
const QString kIdLine = QStringLiteral("ІД звіта=");
const QString kTitleLine = QStringLiteral("Назва звіта=");
const QString kAuthorLine = QStringLiteral("Автор звіта=");
const QString kDateLine = QStringLiteral("Дата останньої зміни=");

// The text after the first "=" of a line (the whole line when it has none).
QString afterEquals(const QString &Line) { return Line.mid(Line.indexOf(QLatin1Char('=')) + 1); }

// A date as the table compares it: the date-time number, 0 when empty.
qint64 dateNumber(const QDateTime &Value) {
  // Counts seconds from 1899-12-30 00:00, so 1899-12-31 00:00 gives 86400. An invalid date gives
  // 0, which makes empty dates equal to each other and lower than any real date.
  return Value.isValid() ? Value.toSecsSinceEpoch() -
                               QDateTime(QDate(1899, 12, 30), QTime(0, 0)).toSecsSinceEpoch()
                         : 0;
}

// Compares two rows by one column name, case-insensitively. The id is compared ignoring case, text
// columns locale-aware, and dates, action and tick by number.
int compareField(const TLoadedReportRow &A, const TLoadedReportRow &B, const QString &Field) {
  const QString f = Field.toUpper();
  // Yields -1, 0 or 1 using only `<`.
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (f == QLatin1String("DFM_ID"))
    return A.DFM_ID.compare(B.DFM_ID, Qt::CaseInsensitive);
  if (f == QLatin1String("SHORT_TITLE"))
    return A.SHORT_TITLE.localeAwareCompare(B.SHORT_TITLE);
  if (f == QLatin1String("LOGIN"))
    return A.LOGIN.localeAwareCompare(B.LOGIN);
  if (f == QLatin1String("NEW_USER_NAME"))
    return A.NEW_USER_NAME.localeAwareCompare(B.NEW_USER_NAME);
  if (f == QLatin1String("REPORT_DATE"))
    return cmp(dateNumber(A.REPORT_DATE), dateNumber(B.REPORT_DATE));
  if (f == QLatin1String("NEW_REPORT_DATE"))
    return cmp(dateNumber(A.NEW_REPORT_DATE), dateNumber(B.NEW_REPORT_DATE));
  if (f == QLatin1String("COMPARE"))
    return cmp(A.COMPARE, B.COMPARE);
  if (f == QLatin1String("IS_CHECKED"))
    return cmp(A.IS_CHECKED, B.IS_CHECKED);
  // A sort column outside this list ends the sort with an exception.
  throw Exception(QStringLiteral("Поле %1 не знайдено").arg(Field));
}

} // namespace

// ---- TReportMemTable -----------------------------------------------------------------------

QList<int> TReportMemTable::VisibleRows() const {
  // Only the terms of the form `COMPARE <> n` in `Filter` are read, and only while `Filtered` is
  // set. For example, "COMPARE <> 0 and COMPARE <> 2" hides actions 0 and 2, and any other filter
  // text hides nothing.
  QList<int> excluded;
  if (Filtered) {
    static const QRegularExpression term(QStringLiteral("COMPARE\\s*<>\\s*(-?\\d+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto it = term.globalMatch(Filter); it.hasNext();)
      excluded << it.next().captured(1).toInt();
  }
  QList<int> rows;
  for (int i = 0; i < int(Rows.size()); ++i)
    if (!excluded.contains(Rows[size_t(i)].COMPARE))
      rows << i;
  // Sorts indexes, not rows. The stable sort keeps the table's order among rows that compare
  // equal, including every row when `SortOrder` is empty.
  std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
    return CompareRows(Rows[size_t(a)], Rows[size_t(b)]) < 0;
  });
  return rows;
}

// `SortOrder` is a comma list such as "SHORT_TITLE asc,REPORT_DATE desc". Columns are tried left
// to right, the first difference decides, and a column without a second word sorts ascending.
int TReportMemTable::CompareRows(const TLoadedReportRow &A, const TLoadedReportRow &B) const {
  for (const QString &part : SortOrder.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList words = part.simplified().split(QLatin1Char(' '));
    const bool desc =
        words.size() > 1 && words[1].compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
    const int c = compareField(A, B, words[0]);
    if (c != 0)
      return desc ? -c : c;
  }
  return 0;
}

// The returned reference lives only until the next row is added, because the vector may
// reallocate.
TLoadedReportRow &TReportMemTable::Append() {
  Rows.emplace_back();
  return Rows.back();
}

// Finds the first row whose id matches exactly, case included, and returns -1 when none does.
int TReportMemTable::Locate(const QString &DfmId) const {
  for (int i = 0; i < int(Rows.size()); ++i)
    if (Rows[size_t(i)].DFM_ID == DfmId)
      return i;
  return -1;
}

// ---- TfrmSelectLoadedReport ----------------------------------------------------------------

const QStringList &TfrmSelectLoadedReport::CompareCaptions() {
  // Position n is the caption of action n. The `COMPARE` column's key list maps the values 0 to 3
  // onto these captions.
  static const QStringList captions = {QStringLiteral("Без дії"), QStringLiteral("Поновити"),
                                       QStringLiteral("Повернути"), QStringLiteral("Додати")};
  return captions;
}

// Field names of the grid columns in the order the constructor adds them.
const QStringList &TfrmSelectLoadedReport::ColumnFields() {
  static const QStringList fields = {
      QStringLiteral("DFM_ID"),      QStringLiteral("IS_CHECKED"),
      QStringLiteral("COMPARE"),     QStringLiteral("SHORT_TITLE"),
      QStringLiteral("LOGIN"),       QStringLiteral("NEW_USER_NAME"),
      QStringLiteral("REPORT_DATE"), QStringLiteral("NEW_REPORT_DATE")};
  return fields;
}

// `SelectLoadedReports` joins these with ";" into the data driver's key fields.
const QStringList &TfrmSelectLoadedReport::ReportFields() {
  static const QStringList fields = {QStringLiteral("DFM_ID"),
                                     QStringLiteral("SHORT_TITLE"),
                                     QStringLiteral("LOGIN"),
                                     QStringLiteral("NEW_USER_NAME"),
                                     QStringLiteral("NEW_REPORT_DATE"),
                                     QStringLiteral("REPORT_DATE"),
                                     QStringLiteral("COMPARE"),
                                     QStringLiteral("IS_CHECKED"),
                                     QStringLiteral("ROWID")};
  return fields;
}

TfrmSelectLoadedReport::TfrmSelectLoadedReport(TOracleSession *Session, QWidget *Parent)
    : TfrmTemplGN(Parent), odsReport(std::make_unique<TOracleDataSet>()),
      dsdReport(std::make_unique<TDataSetDriverEh>()) {
  setObjectName(QStringLiteral("frmSelectLoadedReport"));
  setWindowTitle(QStringLiteral("Виберіть необхідні звіти"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(701, 550);
  setMinimumSize(600, 474);

  // With no session given and no main data module, `odsReport` gets a null session and `FView` is
  // never created, so `refreshView` does nothing.
  if (!Session && dmMain)
    Session = dmMain->ossnMain;
  odsReport->SetSession(Session);
  // Every installed report starts with action -1 and no tick, and its archive date is the
  // installed date until the index overwrites it.
  odsReport->SetSQL(
      QStringLiteral("select dfm_id, short_title, login, ''::varchar(200) as new_user_name, "
                     "report_date as new_report_date, report_date, -1 as compare, 0 as is_checked, "
                     "ctid::text as rowid from rm_dfm"));
  odsReport->ReadOnly = true;
  dsdReport->ProviderDataSet = odsReport.get();
  memReport.DataDriver = dsdReport.get();
  // Rows with action 2 start hidden.
  memReport.Filter = QStringLiteral("COMPARE <> 2");
  memReport.Filtered = true;

  // The grid's dataset: the visible rows of the table, copied in order; only the tick column
  // is edited and nothing of it ever reaches the database.
  if (Session) {
    // The select returns no rows and serves only to give the view its field types.
    FView = std::make_unique<TOracleDataSetEx>();
    FView->SetSession(Session);
    FView->SetSQL(QStringLiteral(
        "select ''::varchar(12) as dfm_id, ''::varchar(200) as short_title, ''::varchar(200) as "
        "login, ''::varchar(200) as new_user_name, null::timestamp as new_report_date, "
        "null::timestamp as report_date, 0::numeric as compare, 0::numeric as is_checked, "
        "null::text as rowid from dual where 1 = 0"));
    FView->CachedUpdates = true;
    FView->LockingMode = lmNone;
    FView->UpdatingTable = QStringLiteral("dual");
    // The user may only edit rows. `refreshView` allows inserts just while it rebuilds the rows.
    FView->AllowOperations = opUpdate;
    FView->AfterPost = [this](TOracleDataSet &D) { viewAfterPost(D); };
    SetDataSet(FView.get());
  }

  dbnMain->setVisible(false);
  dbgMain->MultiLineTitles = true;
  dbgMain->Options &= ~unsigned(dgMultiSelect);
  QFontMetrics metrics(dbgMain->horizontalHeader()->font());
  // Leaves room for two lines of text, so titles that wrap stay readable.
  dbgMain->horizontalHeader()->setMinimumHeight(2 * metrics.height() + 8);
  dbgMain->horizontalHeader()->setDefaultAlignment(
      Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
  dbgMain->AddColumn(QStringLiteral("DFM_ID"), QStringLiteral("DFM_ID"))->Visible = false;
  TColumnEh *checked = dbgMain->AddColumn(QStringLiteral("IS_CHECKED"), QStringLiteral("  "), 23);
  checked->Checkboxes = true;
  // A stored 1 shows as ticked and a stored 0 as unticked.
  checked->KeyList = {QStringLiteral("1"), QStringLiteral("0")};
  TColumnEh *compare = dbgMain->AddColumn(QStringLiteral("COMPARE"), QStringLiteral("Дія"), 80);
  compare->ReadOnly = true;
  compare->Title.Alignment = Qt::AlignCenter;
  compare->Alignment = Qt::AlignCenter;
  // Action -1, given to installed reports that the index does not list, has no caption.
  compare->KeyList = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                      QStringLiteral("3")};
  compare->PickList = CompareCaptions();
  dbgMain->AddColumn(QStringLiteral("SHORT_TITLE"), QStringLiteral("Назва звіту"), 200)->ReadOnly =
      true;
  dbgMain->AddColumn(QStringLiteral("LOGIN"), QStringLiteral("Автор"), 200)->ReadOnly = true;
  dbgMain->AddColumn(QStringLiteral("NEW_USER_NAME"), QStringLiteral("Новий автор"), 200)
      ->ReadOnly = true;
  dbgMain->AddColumn(QStringLiteral("REPORT_DATE"), QStringLiteral("Дата звіта з БД"), 120)
      ->ReadOnly = true;
  dbgMain->AddColumn(QStringLiteral("NEW_REPORT_DATE"), QStringLiteral("Дата звіта з архіву"), 120)
      ->ReadOnly = true;
  dbgMain->OnSortMarkingChanged = [this](QObject *) { dbgMainSortMarkingChanged(); };

  cbSelectAll = new QCheckBox(QStringLiteral("Виділити всі звіти"), pnlFooter);
  cbSelectAll->setObjectName(QStringLiteral("cbSelectAll"));
  cbOldReportVisible = new QCheckBox(QStringLiteral("Відображати старі звіти"), pnlFooter);
  cbOldReportVisible->setObjectName(QStringLiteral("cbOldReportVisible"));
  lblRMVersion = new QLabel(QStringLiteral("RMversion"), pnlFooter);
  lblRMVersion->setObjectName(QStringLiteral("lblRMVersion"));
  connect(cbSelectAll, &QCheckBox::clicked, this, &TfrmSelectLoadedReport::cbSelectAllClick);
  connect(cbOldReportVisible, &QCheckBox::clicked, this,
          &TfrmSelectLoadedReport::cbOldReportVisibleClick);
  // The three footer controls are inserted at positions 1 to 3 only when the footer uses a
  // horizontal layout.
  if (auto *footer = qobject_cast<QHBoxLayout *>(pnlFooter->layout())) {
    footer->insertWidget(1, cbSelectAll);
    footer->insertWidget(2, cbOldReportVisible);
    footer->insertWidget(3, lblRMVersion);
  }
  // The table is still empty here, so this only opens the empty view.
  refreshView();
}

TfrmSelectLoadedReport::~TfrmSelectLoadedReport() {
  // The grid lets go of its dataset before the dataset goes.
  dbgMain->HideEditor(false);
  dsMain->SetDataSet(nullptr);
}

void TfrmSelectLoadedReport::FormCreate() {
  TfrmTemplGN::FormCreate();
  SetFormMode(0); // "Так" takes the ticked reports, "Відмінити" none
}

// Each new row starts unticked.
void TfrmSelectLoadedReport::memReportAfterInsert(TLoadedReportRow &Row) { Row.IS_CHECKED = 0; }

void TfrmSelectLoadedReport::refreshView() {
  if (!FView)
    return;
  // Posting first sends a pending tick back into the table through `viewAfterPost` before the view
  // is rebuilt from it.
  PostGrid();
  // While this is set, the rows appended below do not write back into the table.
  FRefreshing = true;
  // The grid reads the rows once, when all are there.
  FView->DisableControls();
  // Restores the view and redraws the grid even when filling throws.
  const auto done = qScopeGuard([this]() {
    FView->EnableControls();
    FView->AllowOperations = opUpdate;
    FRefreshing = false;
    dsMain->DataChanged();
  });
  if (!FView->Active())
    FView->Open();
  // Drops the rows of the previous refresh, which were only cached, so the view starts empty.
  FView->CancelUpdates();
  FView->AllowOperations = opInsert | opUpdate;
  // An invalid date is written as null, so the grid shows an empty cell.
  auto date = [](const QDateTime &Value) { return Value.isValid() ? QVariant(Value) : QVariant(); };
  for (int i : memReport.VisibleRows()) {
    const TLoadedReportRow &row = memReport.Rows[size_t(i)];
    FView->Append();
    FView->FieldByName(QStringLiteral("DFM_ID"))->SetAsString(row.DFM_ID);
    FView->FieldByName(QStringLiteral("SHORT_TITLE"))->SetAsString(row.SHORT_TITLE);
    FView->FieldByName(QStringLiteral("LOGIN"))->SetAsString(row.LOGIN);
    FView->FieldByName(QStringLiteral("NEW_USER_NAME"))->SetAsString(row.NEW_USER_NAME);
    FView->FieldByName(QStringLiteral("REPORT_DATE"))->SetValue(date(row.REPORT_DATE));
    FView->FieldByName(QStringLiteral("NEW_REPORT_DATE"))->SetValue(date(row.NEW_REPORT_DATE));
    FView->FieldByName(QStringLiteral("COMPARE"))->SetAsInteger(row.COMPARE);
    FView->FieldByName(QStringLiteral("IS_CHECKED"))->SetAsInteger(row.IS_CHECKED);
    FView->Post();
  }
  FView->First();
}

void TfrmSelectLoadedReport::viewAfterPost(TOracleDataSet &DataSet) {
  if (FRefreshing)
    return;
  // Finds the table row by id and copies the grid's tick into it. An id with no row is ignored.
  const int at = memReport.Locate(DataSet.FieldByName(QStringLiteral("DFM_ID"))->AsString());
  if (at >= 0)
    memReport.Rows[size_t(at)].IS_CHECKED =
        int(DataSet.FieldByName(QStringLiteral("IS_CHECKED"))->AsInteger());
}

void TfrmSelectLoadedReport::PostGrid() {
  // Closes the cell editor and posts an open edit or insert, so the current row's tick reaches the
  // table before it is read.
  dbgMain->HideEditor(true);
  if (FView && FView->Active() && (FView->State() == dsEdit || FView->State() == dsInsert))
    FView->Post();
}

void TfrmSelectLoadedReport::OpenMemReport() {
  // Reloads every installed report from scratch. The query's tick value of 0 overwrites the reset
  // that `memReportAfterInsert` made.
  memReport.Rows.clear();
  odsReport->Close();
  odsReport->Open();
  for (odsReport->First(); !odsReport->Eof(); odsReport->Next()) {
    TLoadedReportRow &row = memReport.Append();
    memReportAfterInsert(row);
    row.DFM_ID = odsReport->FieldByName(QStringLiteral("DFM_ID"))->AsString();
    row.SHORT_TITLE = odsReport->FieldByName(QStringLiteral("SHORT_TITLE"))->AsString();
    row.LOGIN = odsReport->FieldByName(QStringLiteral("LOGIN"))->AsString();
    row.REPORT_DATE = odsReport->FieldByName(QStringLiteral("REPORT_DATE"))->AsDateTime();
    row.NEW_USER_NAME = odsReport->FieldByName(QStringLiteral("NEW_USER_NAME"))->AsString();
    row.NEW_REPORT_DATE = odsReport->FieldByName(QStringLiteral("NEW_REPORT_DATE"))->AsDateTime();
    row.COMPARE = int(odsReport->FieldByName(QStringLiteral("COMPARE"))->AsInteger());
    row.IS_CHECKED = int(odsReport->FieldByName(QStringLiteral("IS_CHECKED"))->AsInteger());
  }
  odsReport->Close();
  refreshView();
}

void TfrmSelectLoadedReport::FillFromIndex(const QStringList &IndexLines) {
  // During the merge, rows that need no action (0) and rows older in the archive (2) are hidden.
  memReport.Filter = QStringLiteral("COMPARE <> %1 and COMPARE <> %2").arg(0).arg(2);
  memReport.Filtered = true;
  // The reports by identifier, looked up once per report of the index: a walk over the rows
  // per report grew with the square of the archive.
  QHash<QString, int> rowOf;
  // Filled from the end, so when ids repeat, the map keeps the lowest row index.
  for (int r = int(memReport.Rows.size()) - 1; r >= 0; --r)
    rowOf.insert(memReport.Rows[size_t(r)].DFM_ID, r);
  for (int i = 0; i < IndexLines.size(); ++i) {
    // Only id lines open a report. A neighbouring line that is missing or has another prefix gives
    // an empty title, author or date.
    if (!IndexLines[i].startsWith(kIdLine))
      continue;
    const QString id = IndexLines[i].mid(kIdLine.size());
    auto rest = [&](int Offset, const QString &Prefix) {
      const QString line = IndexLines.value(i + Offset);
      return line.startsWith(Prefix) ? line.mid(Prefix.size()) : QString();
    };
    const QString title = rest(1, kTitleLine);
    const QString author = rest(2, kAuthorLine);
    const QString dateText = rest(3, kDateLine);
    QDateTime date;
    // An empty date stays invalid and counts as 0. Text that cannot be read as a date stops the
    // merge with `EConvertError`.
    if (!dateText.trimmed().isEmpty()) {
      date = LocalTextToDateTime(dateText);
      if (!date.isValid())
        throw EConvertError(QStringLiteral("'%1' не є правильною датою та часом").arg(dateText));
    }

    int at = rowOf.value(id, -1);
    // A report the database lacks gets a new row with empty `LOGIN` and `REPORT_DATE`, so its
    // installed date counts as 0.
    if (at < 0) {
      memReportAfterInsert(memReport.Append());
      at = int(memReport.Rows.size()) - 1;
      rowOf.insert(id, at);
    }
    TLoadedReportRow &row = memReport.Rows[size_t(at)];
    row.DFM_ID = id;
    row.SHORT_TITLE = title;
    row.NEW_USER_NAME = author;
    row.NEW_REPORT_DATE = date;
    // The action starts as 3 and later checks override earlier ones. For example, with author
    // "adm" on both sides and an archive date later than the installed one, the action is 1. If
    // the archive date is earlier, it is 2. If the dates are equal and `LOGIN` is filled, it is 0.
    // An empty archive author on an installed report always gives 2.
    row.COMPARE = 3;
    const qint64 installed = dateNumber(row.REPORT_DATE);
    const qint64 archived = dateNumber(row.NEW_REPORT_DATE);
    const bool sameAuthor = row.LOGIN == row.NEW_USER_NAME;
    if (sameAuthor && archived == installed && !row.LOGIN.isEmpty())
      row.COMPARE = 0;
    if (sameAuthor && archived > installed)
      row.COMPARE = 1;
    if (sameAuthor && archived < installed)
      row.COMPARE = 2;
    if (row.NEW_USER_NAME.isEmpty() && !row.LOGIN.isEmpty())
      row.COMPARE = 2;
  }
  refreshView();
}

void TfrmSelectLoadedReport::cbSelectAllClick() {
  PostGrid();
  // Only the visible rows get the new tick, and hidden rows keep their tick.
  const int value = cbSelectAll->isChecked() ? 1 : 0;
  for (int row : memReport.VisibleRows())
    memReport.Rows[size_t(row)].IS_CHECKED = value;
  refreshView();
}

void TfrmSelectLoadedReport::cbOldReportVisibleClick() {
  PostGrid();
  // Ticking the box also shows the rows whose archive copy is older (action 2). Rows that need no
  // action stay hidden either way.
  memReport.Filter = cbOldReportVisible->isChecked()
                         ? QStringLiteral("COMPARE <> %1").arg(0)
                         : QStringLiteral("COMPARE <> %1 and COMPARE <> %2").arg(0).arg(2);
  refreshView();
}

void TfrmSelectLoadedReport::dbgMainSortMarkingChanged() {
  QStringList parts;
  // Marked columns become `SortOrder` terms in the order they were marked. `smUpEh` becomes "desc"
  // and any other marker "asc".
  for (TColumnEh *column : dbgMain->SortMarkedColumns())
    parts << column->FieldName + (column->Title.SortMarker == smUpEh ? QStringLiteral(" desc")
                                                                     : QStringLiteral(" asc"));
  memReport.SortOrder = parts.join(QLatin1Char(','));
  refreshView();
}

// The grid's sort order is the user's choice for this one selection: it is neither restored
// nor kept.
void TfrmSelectLoadedReport::GridCommanderCreated() {
  if (auto *commander = dynamic_cast<TGridCommander *>(GridCommander.get()))
    commander->UnRegister(dbgMain, goSort);
}

int SelectLoadedReports(QStringList &IndexLines, QStringList &Reports, TOracleSession *Session) {
  int result = mrOk;
  // The form is created before the index is checked, so an empty index still fails only after
  // creation.
  auto form = TfrmAnyForm::Create<TfrmSelectLoadedReport>(Session);
  auto *driver = dynamic_cast<TDataSetDriverEh *>(form->memReport.DataDriver);
  TOVEK_ASSERT(driver, QStringLiteral("Розробнику: для memReport некоректно встановлений "
                                      "DataDriver"));
  // The key fields join the names in `ReportFields` with ";".
  driver->KeyFields = TfrmSelectLoadedReport::ReportFields().join(QLatin1Char(';'));

  if (IndexLines.isEmpty())
    throw Exception(QStringLiteral("Архів звітів не містить опису (Info.txt)"));
  // The archive version is the first 10 characters after "=" in the first index line. For example,
  // "Version=1.2.3.4567 build" gives "1.2.3.4567".
  const QString version = afterEquals(IndexLines[0]).left(10);
  form->lblRMVersion->setText(QStringLiteral("Версія архіву: ") + version);

  TFileVersionInfo info;
  GetAppVersionInfo(info);
  // A first line without "=" is replaced with a fixed text, which then appears in the mismatch
  // message.
  if (!IndexLines[0].contains(QLatin1Char('=')))
    IndexLines[0] = QStringLiteral("неможливо встановити");
  // Only the first 10 characters are compared with the application's file version, while the
  // message shows up to 20.
  if (afterEquals(IndexLines[0]).left(10) != info.FileVersion) {
    result =
        MessageDlgEx(QStringLiteral("Версія архіву ( ") + afterEquals(IndexLines[0]).left(20) +
                         QStringLiteral(" ) та версія Конструктора звітів ( ") + info.FileVersion +
                         QStringLiteral(" ) різні. Продовжити завантаження?"),
                     mdtInformation, MsgButtons({mbkOk, mbkCancel}));
    // Cancelling here returns before the dialog is filled and leaves both lists untouched.
    if (result == mrCancel)
      return mrCancel;
  }

  form->OpenMemReport();
  // Installed reports are kept only when `Reports` names them, ignoring case. Index reports absent
  // from the database are still added by `FillFromIndex`.
  std::vector<TLoadedReportRow> kept;
  for (const TLoadedReportRow &row : form->memReport.Rows) {
    bool listed = false;
    for (const QString &report : Reports)
      listed = listed || report.compare(row.DFM_ID, Qt::CaseInsensitive) == 0;
    if (listed)
      kept.push_back(row);
  }
  form->memReport.Rows = std::move(kept);
  form->FillFromIndex(IndexLines);

  result = form->ShowModal();
  // Posts a tick still being edited when the dialog closes, so it counts.
  form->PostGrid();
  if (result == mrOk) {
    Reports.clear();
    // The result is the visible ticked reports only, so ticks on rows hidden by the filter are not
    // returned.
    for (int row : form->memReport.VisibleRows())
      if (form->memReport.Rows[size_t(row)].IS_CHECKED == 1)
        Reports << form->memReport.Rows[size_t(row)].DFM_ID;
  } else {
    // Any result other than OK empties both lists.
    Reports.clear();
    IndexLines.clear();
  }
  return result;
}
