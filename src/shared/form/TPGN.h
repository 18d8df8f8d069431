// The template grid window: an editing dialog around one data grid with its keyboard rules
// (Tab walking columns and records, Enter posting, Ctrl+Enter, Ctrl+*, Ctrl+P, Ctrl+A), the
// question to save before the sort changes, the chooser mode and the selected-rows lists.
#pragma once

#include "shared/form/fTemplateEditor.h"
#include "shared/grid/DBGridEh.h"

#include <functional>
#include <memory>

class TListOfSpoilers;

// A row of navigation buttons over a dataset (first, prior, next, last, insert, delete, edit,
// post, cancel).
class TDBNavigator : public QWidget {
  Q_OBJECT

public:
  explicit TDBNavigator(QWidget *Parent = nullptr);
  TDataSource *DataSource = nullptr;
  QList<QWidget *> Buttons;
  // Runs before every button's action (the window closes an open cell editor there); Keep is
  // False for the cancel button, whose action throws away what was typed.
  std::function<void(bool Keep)> BeforeAction;
};

// Holds the selected-rows lists of a window (a list per grid, by name).
class TSpoilerLists {
public:
  ~TSpoilerLists();
  QStringList Names;
  QList<TListOfSpoilers *> Lists; // owned
};

class TfrmTemplGN : public TfrmTemplateEditor {
  Q_OBJECT

public:
  explicit TfrmTemplGN(QWidget *Parent = nullptr);
  ~TfrmTemplGN() override;

  QWidget *pnlGrid = nullptr;
  TDBGridComboEh *dbgMain = nullptr;
  TDBNavigator *dbnMain = nullptr;
  TDataSource *dsMain = nullptr;
  std::unique_ptr<TSpoilerLists> SpoilerLists;

  // The grid's dataset; an owned one lives as long as the window's grid commander needs it.
  void SetDataSet(TOracleDataSet *DataSet);
  void SetOwnedDataSet(std::unique_ptr<TOracleDataSet> DataSet);
  TOracleDataSet *DataSet() const { return dsMain->DataSet(); }

  virtual void ChooseRecord();
  virtual void UpdateSelectButton();
  virtual void SetSelectMode(bool MultiSelect);
  virtual void RefreshData();
  // Where Ctrl+P's preview goes (a PDF of the grid, opened by the desktop).
  virtual void PrintPreview();

  // What is typed in an open cell goes into its record before the window asks, saves or
  // closes.
  void done(int Result) override;
  bool NeedsSaveQuestion() override;
  bool DiscardChanges() override;
  bool SaveChanges() override;

  void dbgMainKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
  void dbgMainSortMarkingChanged(QObject *Sender);
  void dbgMainRowSelect(QObject *Sender, bool Select);
  void dbgMainClearSelection(QObject *Sender);

  static int FirstVisibleColumn(TDBGridEh *Grid);
  static int LastVisibleColumn(TDBGridEh *Grid);

protected:
  // Rebuilds the dataset's order clause from the grid's sort markers and re-runs the query.
  virtual void ApplySorting();
  void FormActivate() override;
  void FormDeactivate() override;
  void FormClose() override;

private:
  bool FSelectMode = false;
  std::unique_ptr<TOracleDataSet> FOwnedDataSet;
  TDataSetNotifyEvent FSavedAfterOpen;
};

// Renders a grid's visible columns and records to a PDF file.
void PrintGridToPdf(TDBGridEh &Grid, const QString &FileName);
