// The column settings window of a grid: its columns in a table (shown, caption, field, current
// value, width); saving applies the user's changes to the grid and stores its layout.
#pragma once

#include "shared/form/TPGN.h"

class TOracleDataSetEx;

class TfrmSettingGrid : public TfrmTemplGN {
  Q_OBJECT

public:
  explicit TfrmSettingGrid(QWidget *Parent = nullptr);

  TDBGridEh *TargetGrid = nullptr;
  TOracleDataSetEx *odsGridSettings = nullptr;
  // The scratch query the table is built on; nothing is read from it.
  static const char *const GridSettingsSQL;

  // Opens the window for the grid; "Параметри збережено" after a save; the modal result.
  static int Execute(TDBGridEh *Grid);
  void PrepareShowModal() override;
  bool SaveData() override;
  void GridCommanderCreated() override;
  // Whether the user sees the field names and the service columns.
  bool IsAdministrator() const;

protected:
  void FormCloseQuery(bool &CanClose) override { (void)CanClose; }
};
