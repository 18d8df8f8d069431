// The base of every dialog window: a footer with three flat buttons whose captions, visibility
// and results follow a numbered dialog mode, a view mode that locks every control and prefixes
// the caption, and the caption built from a base caption.
#pragma once

#include "shared/form/fTempl.h"

#include <cstdint>

class TColumnEh;
class TFlatButton;

class TfrmTemplatePBOk : public TfrmAnyForm {
  Q_OBJECT

public:
  explicit TfrmTemplatePBOk(QWidget *Parent = nullptr);

  QWidget *pnlFooter = nullptr;
  TFlatButton *bbtnSave = nullptr;
  TFlatButton *bbtnCancel = nullptr;
  TFlatButton *bbtnSelectZero = nullptr;
  // Where a descendant puts its own controls (above the footer).
  QWidget *pnlClient = nullptr;

  uint8_t FormMode = 0;
  bool IsReadOnly = false;
  QString BaseCaption;
  QString CaptionSuffix;

  void SetFormMode(uint8_t Mode);

  virtual void SetReadOnlyMode(bool Value);
  // Appends " *" to the title of every column of the form's data grids that IsRequiredColumn
  // marks (a title left empty shows the field's name, which then gets the mark).
  virtual void MarkRequiredColumns();
  // Whether the user must fill the column: its field is required, its name does not begin with
  // "IS_" (flags always have a value), and the user can change the value, by typing or, in a
  // read-only column, through the column's edit button.
  static bool IsRequiredColumn(const TColumnEh *Column);
  virtual QString BuildCaption();
  virtual QString GetReadOnlyPrefix();
  virtual void SetBaseCaption(const QString &Caption);
  virtual void AfterRefresh() {}
  virtual bool AskCloseEditor(const QString &Name);

protected:
  void FormCreate() override;
  void FormActivate() override;
  void FormDeactivate() override;
};
