// The window that writes the rows of a data grid to an Excel, CSV, RTF or HTML file chosen by
// the user, and offers to open the file afterwards.
#pragma once

#include "shared/form/TPOK.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QGroupBox;
class TDBGridEh;
class TisFileEdit;

class TfrmExportGrid : public TfrmTemplatePBOk {
  Q_OBJECT

public:
  explicit TfrmExportGrid(TDBGridEh *Grid, QWidget *Parent = nullptr);

  QLabel *lblExportFile = nullptr;
  TisFileEdit *isFileName = nullptr;
  QGroupBox *rbExportType = nullptr;
  QList<QRadioButton *> ExportTypeItems;
  QLabel *stSeparator = nullptr;
  QLineEdit *dbeSeparator = nullptr;
  QCheckBox *dbcIsExportSelectedOnly = nullptr;

  int ExportType() const { return FExportType; }
  // The folder of the program followed by "export." and the format's extension.
  static QString DefaultFileName(int Format);
  static QString FormatExtension(int Format);
  static QString FormatFilter(int Format);
  void SetExportType(int Format); // as selecting the radio item does
  void bbtnSaveClick();

protected:
  void FormCreate() override;

private:
  void ApplyFormat(int Format);
  TDBGridEh *FGrid;
  int FExportType = 0;
};

// Opens the export window for the grid; returns its modal result.
int ExportGrid(TDBGridEh *AGrid);
// How an exported file is opened (the desktop's opener unless a test replaces it).
void SetExportFileOpener(std::function<bool(const QString &)> Opener);
