/*
 * Base editing window: SaveData throws until a descendant overrides it, and RouteDeleteKey passes
 * Delete (code 46) to the focused control in this window.
 */
#include "shared/form/fTemplateEditor.h"

#include "shared/grid/DBGridEh.h"

#include <QApplication>
#include <QKeyEvent>

TfrmTemplateEditor::TfrmTemplateEditor(QWidget *Parent) : TfrmTemplatePBOk(Parent) {
  setWindowTitle(QStringLiteral("frmTemplateEditor"));
}

bool TfrmTemplateEditor::SaveData() { throw EAbstractError(QStringLiteral("Abstract Error")); }

bool TfrmTemplateEditor::RouteDeleteKey(int Key) {
  if (Key != 46)
    return false;
  QWidget *active = QApplication::focusWidget();
  if (!active || active->window() != this)
    return false;
  QWidget *target = active;
  // A combo grid takes Delete only while its cell editor is shown, and sends it there; any other
  // grid leaves the key to the host.
  if (auto *grid = qobject_cast<TDBGridComboEh *>(active)) {
    if (!grid->InplaceEditor() || !grid->InplaceEditor()->isVisible())
      return false;
    target = grid->InplaceEditor();
  } else if (qobject_cast<TDBGridEh *>(active)) {
    return false;
  }
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  return true;
}
