// The window that compares the reports of a report archive with the installed ones and lets the
// user tick the reports to load.
#pragma once

#include "shared/form/fTempl.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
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
class TReportMemTable {
public:
  std::vector<TLoadedReportRow> Rows;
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

class TfrmSelectLoadedReport;

class TLoadedReportModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TLoadedReportModel(TfrmSelectLoadedReport *Form);
  enum TColumn {
    colDfmId,
    colIsChecked,
    colCompare,
    colShortTitle,
    colLogin,
    colNewUserName,
    colReportDate,
    colNewReportDate,
    colCount
  };
  int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &Index, int Role) const override;
  bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  // Re-reads the visible rows after a change of the table.
  void Refresh();
  int RowIndex(int ViewRow) const { return FVisible.value(ViewRow, -1); }

private:
  TfrmSelectLoadedReport *FForm;
  QList<int> FVisible;
};

class TfrmSelectLoadedReport : public TfrmAnyForm {
  Q_OBJECT

public:
  // Installed reports are read through Session (nullptr: the application's session).
  explicit TfrmSelectLoadedReport(TOracleSession *Session = nullptr, QWidget *Parent = nullptr);
  ~TfrmSelectLoadedReport() override;

  // Texts of COMPARE values 0 to 3.
  static const QStringList &CompareCaptions();
  // Column field names of the grid, in order.
  static const QStringList &ColumnFields();

  TReportMemTable memReport;
  std::unique_ptr<TOracleDataSet> odsReport;
  QTableView *dbgMain = nullptr;
  TLoadedReportModel *Model = nullptr;
  QCheckBox *cbSelectAll = nullptr;
  QCheckBox *cbOldReportVisible = nullptr;
  QLabel *lblRMVersion = nullptr;
  QPushButton *btnOk = nullptr;
  QPushButton *btnCancel = nullptr;
  // The grid's sort marks in their order: field name and descending.
  QList<QPair<QString, bool>> SortMarks;

  // Fetches every installed report into memReport.
  void OpenMemReport();
  // Adds the archive's reports from the index lines and decides each row's action.
  void FillFromIndex(const QStringList &IndexLines);
  void cbSelectAllClick();
  void cbOldReportVisibleClick();
  void dbgMainSortMarkingChanged();
  void memReportAfterInsert(TLoadedReportRow &Row);
  void GridCommanderCreated() override;

private:
  void titleClicked(int Section);
};

// Shows the window for the index lines of a report archive and the reports it names. On OK (1)
// Reports holds the ticked reports in the list's order; otherwise both lists are emptied.
// Returns the modal result; 2 without showing the window when the user declines an archive of
// another version.
int SelectLoadedReports(QStringList &IndexLines, QStringList &Reports,
                        TOracleSession *Session = nullptr);
