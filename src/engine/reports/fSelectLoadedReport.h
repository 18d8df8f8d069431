// The window that compares the reports of a report archive with the installed ones and lets the
// user tick the reports to load.
#pragma once

#include "shared/form/TPGN.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class TOracleDataSet;
class TOracleSession;

// One report of the list: installed values and those of the archive.
struct TLoadedReportRow {
  QString DFM_ID;
  QString SHORT_TITLE;
  QString LOGIN;
  QDateTime REPORT_DATE;
  QString NEW_USER_NAME;
  QDateTime NEW_REPORT_DATE;
  int COMPARE = -1; // 0 "Без дії", 1 "Поновити", 2 "Повернути", 3 "Додати"
  int IS_CHECKED = 0;
};

// The in-memory table of the window: its rows, a filter of the form "COMPARE <> n and ..."
// and a sort order "FIELD asc,FIELD desc".
class TDataDriverEh;
class TReportMemTable {
public:
  std::vector<TLoadedReportRow> Rows;
  TDataDriverEh *DataDriver = nullptr; // what fed the rows
  bool Filtered = true;
  QString Filter;
  QString SortOrder;
  // Row indices that pass the filter, in the sort order.
  QList<int> VisibleRows() const;
  // An appended row starts unchecked.
  TLoadedReportRow &Append();
  // The row of that identifier (exact match), or -1.
  int Locate(const QString &DfmId) const;
  // Orders two rows by the sort order (negative, 0, positive).
  int CompareRows(const TLoadedReportRow &A, const TLoadedReportRow &B) const;
};

// What feeds the in-memory table: a driver over a provider dataset, matching records by its
// key fields.
class TDataDriverEh {
public:
  virtual ~TDataDriverEh() = default;
};
class TDataSetDriverEh : public TDataDriverEh {
public:
  TOracleDataSet *ProviderDataSet = nullptr;
  QString KeyFields;
};

class TOracleDataSetEx;

// The window, on the template grid form: the grid shows the rows of memReport that pass its
// filter, in its sort order, through a dataset of its own that holds nothing of the database.
class TfrmSelectLoadedReport : public TfrmTemplGN {
  Q_OBJECT

public:
  // Installed reports are read through Session (nullptr: the application's session); without
  // any session the table works without its grid.
  explicit TfrmSelectLoadedReport(TOracleSession *Session = nullptr, QWidget *Parent = nullptr);
  ~TfrmSelectLoadedReport() override;

  // Texts of COMPARE values 0 to 3.
  static const QStringList &CompareCaptions();
  // Column field names of the grid, in order.
  static const QStringList &ColumnFields();
  // The fields odsReport selects, in order.
  static const QStringList &ReportFields();

  TReportMemTable memReport;
  std::unique_ptr<TOracleDataSet> odsReport;
  std::unique_ptr<TDataSetDriverEh> dsdReport;
  QCheckBox *cbSelectAll = nullptr;
  QCheckBox *cbOldReportVisible = nullptr;
  QLabel *lblRMVersion = nullptr;

  // Fetches every installed report into memReport.
  void OpenMemReport();
  // Adds the archive's reports from the index lines and decides each row's action.
  void FillFromIndex(const QStringList &IndexLines);
  void cbSelectAllClick();
  void cbOldReportVisibleClick();
  void dbgMainSortMarkingChanged();
  void memReportAfterInsert(TLoadedReportRow &Row);
  void GridCommanderCreated() override;
  bool SaveData() override { return true; }
  // Takes a tick the grid still holds in its edit buffer into memReport.
  void PostGrid();

protected:
  void FormCreate() override;

private:
  // Shows memReport's visible rows, in order, in the grid's dataset.
  void refreshView();
  void viewAfterPost(TOracleDataSet &DataSet);

  std::unique_ptr<TOracleDataSetEx> FView;
  bool FRefreshing = false;
};

// Shows the window for the index lines of a report archive and the reports it names. On OK (1)
// Reports holds the ticked reports in the list's order; otherwise both lists are emptied.
// Returns the modal result; 2 without showing the window when the user declines an archive of
// another version.
int SelectLoadedReports(QStringList &IndexLines, QStringList &Reports,
                        TOracleSession *Session = nullptr);
