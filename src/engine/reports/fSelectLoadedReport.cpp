#include "engine/reports/fSelectLoadedReport.h"

#include "doa/OracleDataSet.h"
#include "engine/reports/cReportLoading.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uFileVersionInfo.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kIdLine = QStringLiteral("ІД звіта=");
const QString kTitleLine = QStringLiteral("Назва звіта=");
const QString kAuthorLine = QStringLiteral("Автор звіта=");
const QString kDateLine = QStringLiteral("Дата останньої зміни=");

// The text after the first "=" of a line (the whole line when it has none).
QString afterEquals(const QString &Line) { return Line.mid(Line.indexOf(QLatin1Char('=')) + 1); }

// A date as the table compares it: the date-time number, 0 when empty.
qint64 dateNumber(const QDateTime &Value) {
  return Value.isValid() ? Value.toSecsSinceEpoch() -
                               QDateTime(QDate(1899, 12, 30), QTime(0, 0)).toSecsSinceEpoch()
                         : 0;
}

QString dateText(const QDateTime &Value) {
  return Value.isValid() ? Value.toString(QStringLiteral("dd.MM.yyyy H:mm:ss")) : QString();
}

int compareField(const TLoadedReportRow &A, const TLoadedReportRow &B, const QString &Field) {
  const QString f = Field.toUpper();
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
  throw Exception(QStringLiteral("Поле %1 не знайдено").arg(Field));
}

} // namespace

// ---- TReportMemTable -----------------------------------------------------------------------

QList<int> TReportMemTable::VisibleRows() const {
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
  std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
    return CompareRows(Rows[size_t(a)], Rows[size_t(b)]) < 0;
  });
  return rows;
}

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

TLoadedReportRow &TReportMemTable::Append() {
  Rows.emplace_back();
  return Rows.back();
}

int TReportMemTable::Locate(const QString &DfmId) const {
  for (int i = 0; i < int(Rows.size()); ++i)
    if (Rows[size_t(i)].DFM_ID == DfmId)
      return i;
  return -1;
}

// ---- TLoadedReportModel --------------------------------------------------------------------

TLoadedReportModel::TLoadedReportModel(TfrmSelectLoadedReport *Form)
    : QAbstractTableModel(Form), FForm(Form) {}

int TLoadedReportModel::rowCount(const QModelIndex &Parent) const {
  return Parent.isValid() ? 0 : int(FVisible.size());
}

int TLoadedReportModel::columnCount(const QModelIndex &Parent) const {
  return Parent.isValid() ? 0 : colCount;
}

void TLoadedReportModel::Refresh() {
  beginResetModel();
  FVisible = FForm->memReport.VisibleRows();
  endResetModel();
}

QVariant TLoadedReportModel::data(const QModelIndex &Index, int Role) const {
  const int row = RowIndex(Index.row());
  if (row < 0)
    return QVariant();
  const TLoadedReportRow &r = FForm->memReport.Rows[size_t(row)];
  if (Role == Qt::CheckStateRole && Index.column() == colIsChecked)
    return r.IS_CHECKED == 1 ? Qt::Checked : Qt::Unchecked;
  if (Role == Qt::TextAlignmentRole && Index.column() == colCompare)
    return int(Qt::AlignCenter);
  if (Role != Qt::DisplayRole)
    return QVariant();
  switch (Index.column()) {
  case colDfmId:
    return r.DFM_ID;
  case colCompare:
    return r.COMPARE >= 0 && r.COMPARE < 4 ? TfrmSelectLoadedReport::CompareCaptions()[r.COMPARE]
                                           : QString::number(r.COMPARE);
  case colShortTitle:
    return r.SHORT_TITLE;
  case colLogin:
    return r.LOGIN;
  case colNewUserName:
    return r.NEW_USER_NAME;
  case colReportDate:
    return dateText(r.REPORT_DATE);
  case colNewReportDate:
    return dateText(r.NEW_REPORT_DATE);
  default:
    return QVariant();
  }
}

bool TLoadedReportModel::setData(const QModelIndex &Index, const QVariant &Value, int Role) {
  const int row = RowIndex(Index.row());
  if (row < 0 || Role != Qt::CheckStateRole || Index.column() != colIsChecked)
    return false;
  FForm->memReport.Rows[size_t(row)].IS_CHECKED = Value.toInt() == int(Qt::Checked) ? 1 : 0;
  Q_EMIT dataChanged(Index, Index);
  return true;
}

Qt::ItemFlags TLoadedReportModel::flags(const QModelIndex &Index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Index.column() == colIsChecked)
    f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TLoadedReportModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  static const QStringList titles = {QStringLiteral("DFM_ID"),
                                     QStringLiteral("  "),
                                     QStringLiteral("Дія"),
                                     QStringLiteral("Назва звіту"),
                                     QStringLiteral("Автор"),
                                     QStringLiteral("Новий автор"),
                                     QStringLiteral("Дата звіта з БД"),
                                     QStringLiteral("Дата звіта з архіву")};
  QString title = titles.value(Section);
  const QString field = TfrmSelectLoadedReport::ColumnFields().value(Section);
  for (const auto &mark : FForm->SortMarks)
    if (mark.first == field)
      title += mark.second ? QStringLiteral(" ▲") : QStringLiteral(" ▼");
  return title;
}

// ---- TfrmSelectLoadedReport ----------------------------------------------------------------

const QStringList &TfrmSelectLoadedReport::CompareCaptions() {
  static const QStringList captions = {QStringLiteral("Без дії"), QStringLiteral("Поновити"),
                                       QStringLiteral("Повернути"), QStringLiteral("Додати")};
  return captions;
}

const QStringList &TfrmSelectLoadedReport::ColumnFields() {
  static const QStringList fields = {
      QStringLiteral("DFM_ID"),      QStringLiteral("IS_CHECKED"),
      QStringLiteral("COMPARE"),     QStringLiteral("SHORT_TITLE"),
      QStringLiteral("LOGIN"),       QStringLiteral("NEW_USER_NAME"),
      QStringLiteral("REPORT_DATE"), QStringLiteral("NEW_REPORT_DATE")};
  return fields;
}

TfrmSelectLoadedReport::TfrmSelectLoadedReport(TOracleSession *Session, QWidget *Parent)
    : TfrmAnyForm(Parent), odsReport(std::make_unique<TOracleDataSet>()) {
  setWindowTitle(QStringLiteral("Виберіть необхідні звіти"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(701, 550);
  setMinimumSize(600, 474);

  if (!Session && dmMain)
    Session = dmMain->ossnMain;
  odsReport->SetSession(Session);
  odsReport->SetSQL(
      QStringLiteral("select dfm_id, short_title, login, ''::varchar(200) as new_user_name, "
                     "report_date as new_report_date, report_date, -1 as compare, 0 as is_checked, "
                     "ctid::text as rowid from rm_dfm"));
  odsReport->ReadOnly = true;
  memReport.Filter = QStringLiteral("COMPARE <> 2");
  memReport.Filtered = true;

  Model = new TLoadedReportModel(this);
  dbgMain = new QTableView(this);
  dbgMain->setObjectName(QStringLiteral("dbgMain"));
  dbgMain->setModel(Model);
  dbgMain->setColumnHidden(TLoadedReportModel::colDfmId, true);
  dbgMain->setColumnWidth(TLoadedReportModel::colIsChecked, 23);
  for (int c : {int(TLoadedReportModel::colShortTitle), int(TLoadedReportModel::colLogin),
                int(TLoadedReportModel::colNewUserName)})
    dbgMain->setColumnWidth(c, 200);
  dbgMain->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgMain->horizontalHeader()->setSectionsClickable(true);
  connect(dbgMain->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TfrmSelectLoadedReport::titleClicked);

  cbSelectAll = new QCheckBox(QStringLiteral("Виділити всі звіти"), this);
  cbOldReportVisible = new QCheckBox(QStringLiteral("Відображати старі звіти"), this);
  lblRMVersion = new QLabel(QStringLiteral("RMversion"), this);
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnCancel = new QPushButton(QStringLiteral("Відміна"), this);
  btnOk->setDefault(true);
  connect(cbSelectAll, &QCheckBox::clicked, this, &TfrmSelectLoadedReport::cbSelectAllClick);
  connect(cbOldReportVisible, &QCheckBox::clicked, this,
          &TfrmSelectLoadedReport::cbOldReportVisibleClick);
  connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

  auto *footer = new QHBoxLayout;
  footer->addWidget(cbSelectAll);
  footer->addWidget(cbOldReportVisible);
  footer->addStretch();
  footer->addWidget(lblRMVersion);
  footer->addWidget(btnOk);
  footer->addWidget(btnCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(dbgMain);
  layout->addLayout(footer);
}

TfrmSelectLoadedReport::~TfrmSelectLoadedReport() = default;

void TfrmSelectLoadedReport::memReportAfterInsert(TLoadedReportRow &Row) { Row.IS_CHECKED = 0; }

void TfrmSelectLoadedReport::OpenMemReport() {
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
  Model->Refresh();
}

void TfrmSelectLoadedReport::FillFromIndex(const QStringList &IndexLines) {
  memReport.Filter = QStringLiteral("COMPARE <> %1 and COMPARE <> %2").arg(0).arg(2);
  memReport.Filtered = true;
  for (int i = 0; i < IndexLines.size(); ++i) {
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
    if (!dateText.trimmed().isEmpty()) {
      date = LocalTextToDateTime(dateText);
      if (!date.isValid())
        throw EConvertError(QStringLiteral("'%1' не є правильною датою та часом").arg(dateText));
    }

    int at = memReport.Locate(id);
    if (at < 0) {
      memReportAfterInsert(memReport.Append());
      at = int(memReport.Rows.size()) - 1;
    }
    TLoadedReportRow &row = memReport.Rows[size_t(at)];
    row.DFM_ID = id;
    row.SHORT_TITLE = title;
    row.NEW_USER_NAME = author;
    row.NEW_REPORT_DATE = date;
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
  Model->Refresh();
}

void TfrmSelectLoadedReport::cbSelectAllClick() {
  const int value = cbSelectAll->isChecked() ? 1 : 0;
  for (int row : memReport.VisibleRows())
    memReport.Rows[size_t(row)].IS_CHECKED = value;
  Model->Refresh();
}

void TfrmSelectLoadedReport::cbOldReportVisibleClick() {
  memReport.Filter = cbOldReportVisible->isChecked()
                         ? QStringLiteral("COMPARE <> %1").arg(0)
                         : QStringLiteral("COMPARE <> %1 and COMPARE <> %2").arg(0).arg(2);
  Model->Refresh();
}

void TfrmSelectLoadedReport::dbgMainSortMarkingChanged() {
  QStringList parts;
  for (const auto &mark : SortMarks)
    parts << mark.first + (mark.second ? QStringLiteral(" desc") : QStringLiteral(" asc"));
  memReport.SortOrder = parts.join(QLatin1Char(','));
  Model->Refresh();
}

// The grid's sort order is the user's choice for this one selection: it is neither restored
// nor kept, so the window registers nothing with the grid commander.
void TfrmSelectLoadedReport::GridCommanderCreated() {}

void TfrmSelectLoadedReport::titleClicked(int Section) {
  const QString field = ColumnFields().value(Section);
  if (field.isEmpty())
    return;
  const bool desc = SortMarks.size() == 1 && SortMarks[0].first == field && !SortMarks[0].second;
  SortMarks = {{field, desc}};
  dbgMainSortMarkingChanged();
}

int SelectLoadedReports(QStringList &IndexLines, QStringList &Reports, TOracleSession *Session) {
  int result = mrOk;
  auto form = TfrmAnyForm::Create<TfrmSelectLoadedReport>(Session);

  if (IndexLines.isEmpty())
    throw Exception(QStringLiteral("Архів звітів не містить опису (Info.txt)"));
  const QString version = afterEquals(IndexLines[0]).left(10);
  form->lblRMVersion->setText(QStringLiteral("Версія архіву: ") + version);

  TFileVersionInfo info;
  GetAppVersionInfo(info);
  if (!IndexLines[0].contains(QLatin1Char('=')))
    IndexLines[0] = QStringLiteral("неможливо встановити");
  if (afterEquals(IndexLines[0]).left(10) != info.FileVersion) {
    result =
        MessageDlgEx(QStringLiteral("Версія архіву ( ") + afterEquals(IndexLines[0]).left(20) +
                         QStringLiteral(" ) та версія Конструктора звітів ( ") + info.FileVersion +
                         QStringLiteral(" ) різні. Продовжити завантаження?"),
                     mdtInformation, MsgButtons({mbkOk, mbkCancel}));
    if (result == mrCancel)
      return mrCancel;
  }

  form->OpenMemReport();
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
  if (result == mrOk) {
    Reports.clear();
    for (int row : form->memReport.VisibleRows())
      if (form->memReport.Rows[size_t(row)].IS_CHECKED == 1)
        Reports << form->memReport.Rows[size_t(row)].DFM_ID;
  } else {
    Reports.clear();
    IndexLines.clear();
  }
  return result;
}
