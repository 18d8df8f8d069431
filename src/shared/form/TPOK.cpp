/*
 * Builds the common dialog base: a client panel above a 41-pixel footer holding three flat
 * buttons. FormCreate marks the required grid columns, applies mode 2 and takes the current window
 * title as the base caption. SetFormMode then sets each button's caption, visibility, enabled
 * state and result for a numbered mode. The title is always rebuilt by BuildCaption from the base
 * caption, the read-only prefix and CaptionSuffix, so SetBaseCaption and SetReadOnlyMode both end
 * by calling it. A non-modal window sets a flag on the main form while it is active and clears it
 * when it is not.
 */
#include "shared/form/TPOK.h"

#include "shared/form/FltButtons.h"
#include "shared/form/uForms.h"
#include "shared/grid/DBGridEh.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uRealizeMainFormInterfaces.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

TfrmTemplatePBOk::TfrmTemplatePBOk(QWidget *Parent) : TfrmAnyForm(Parent) {
  resize(622, 300);
  pnlClient = new QWidget(this);
  pnlClient->setObjectName(QStringLiteral("pnlClient"));
  pnlFooter = new QWidget(this);
  pnlFooter->setObjectName(QStringLiteral("pnlFooter"));
  pnlFooter->setFixedHeight(41);

  // Every footer button starts flat, fixed-size and at least 75x25. Its result is given here,
  // before any mode changes it.
  auto makeButton = [this](const char *Name, const QString &Caption, int Result) {
    auto *button = new TFlatButton(Caption, pnlFooter);
    button->setObjectName(QString::fromLatin1(Name));
    button->setMinimumSize(75, 25);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->SetFlat(true);
    button->ModalResult = Result;
    return button;
  };
  // The empty-choice button and the save button both start with result 1. Cancel starts with 2 and
  // is marked as the cancel button.
  bbtnSelectZero = makeButton("bbtnSelectZero", QStringLiteral("Пусте"), 1);
  bbtnSave = makeButton("bbtnSave", QStringLiteral("Зберегти"), 1);
  bbtnCancel = makeButton("bbtnCancel", QStringLiteral("Відмінити"), 2);
  bbtnCancel->Cancel = true;

  // Right-anchored, 8 pixels apart as in the designed form (373, 456, 539 of 622).
  auto *footer = new QHBoxLayout(pnlFooter);
  footer->setContentsMargins(8, 8, 8, 8);
  footer->setSpacing(8);
  footer->addStretch(1);
  footer->addWidget(bbtnSelectZero);
  footer->addWidget(bbtnSave);
  footer->addWidget(bbtnCancel);
  // Keyboard focus runs save, cancel, then the empty-choice button, although that button sits
  // leftmost on screen.
  setTabOrder(bbtnSave, bbtnCancel);
  setTabOrder(bbtnCancel, bbtnSelectZero);

  auto *form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addWidget(pnlClient, 1);
  form->addWidget(pnlFooter);
}

void TfrmTemplatePBOk::FormCreate() {
  TfrmAnyForm::FormCreate();
  // Columns are marked before any mode or caption change. Mode 2 is the starting mode of every
  // window until a descendant sets another.
  MarkRequiredColumns();
  SetFormMode(2);
  SetBaseCaption(windowTitle());
}

// Mode 11 hides and disables the whole footer but leaves the three buttons as they were. Every
// other mode shows the footer again.
void TfrmTemplatePBOk::SetFormMode(uint8_t Mode) {
  FormMode = Mode;
  pnlFooter->setVisible(Mode != 11);
  pnlFooter->setEnabled(Mode != 11);

  // A null Caption keeps the button's current text (mode 3 uses this for the empty-choice button),
  // and a negative Result keeps its current result. The button always ends up shown and enabled.
  auto set = [](TFlatButton *B, const QString &Caption, bool On, int Result) {
    if (!Caption.isNull())
      B->SetCaption(Caption);
    B->setEnabled(On);
    B->setVisible(On);
    if (Result >= 0)
      B->ModalResult = Result;
  };
  // The result changes only when one is passed; mode 5 uses this to set the hidden empty-choice
  // button to 0.
  auto off = [](TFlatButton *B, int Result = -1) {
    B->setEnabled(false);
    B->setVisible(false);
    if (Result >= 0)
      B->ModalResult = Result;
  };
  const QString back = QStringLiteral("Повернутися");
  const QString undo = QStringLiteral("Відмінити");
  switch (Mode) {
  case 0:
    set(bbtnSave, QStringLiteral("Так"), true, 1);
    bbtnCancel->SetCaption(undo);
    off(bbtnSelectZero);
    break;
  case 1:
    set(bbtnSave, QStringLiteral("Поновити"), true, 0);
    bbtnCancel->SetCaption(back);
    off(bbtnSelectZero);
    break;
  case 2:
    set(bbtnSave, QStringLiteral("Зберегти"), true, 1);
    bbtnCancel->SetCaption(undo);
    off(bbtnSelectZero);
    break;
  // In mode 3 the save button keeps whatever result it had, while the empty-choice button keeps
  // its caption and gets result 1.
  case 3:
    set(bbtnSave, QStringLiteral("Вибрати"), true, -1);
    bbtnCancel->SetCaption(back);
    set(bbtnSelectZero, QString(), true, 1);
    break;
  case 4:
    off(bbtnSave);
    bbtnCancel->SetCaption(back);
    off(bbtnSelectZero);
    break;
  case 5:
    set(bbtnSave, QStringLiteral("Експортувати"), true, 0);
    bbtnCancel->SetCaption(back);
    off(bbtnSelectZero, 0);
    break;
  case 8:
    set(bbtnSave, QStringLiteral("Поновити"), true, 0);
    bbtnCancel->SetCaption(back);
    set(bbtnSelectZero, QStringLiteral("Вибрати"), true, 1);
    break;
  case 9:
    set(bbtnSave, QStringLiteral("Поновити"), true, 0);
    bbtnCancel->SetCaption(back);
    set(bbtnSelectZero, QStringLiteral("Експортувати"), true, 0);
    break;
  // Mode 10 only hides the buttons: they stay enabled, and the footer stays visible.
  case 10:
    bbtnSave->setVisible(false);
    bbtnCancel->setVisible(false);
    bbtnSelectZero->setVisible(false);
    break;
  case 12:
    set(bbtnSave, QStringLiteral("Застосувати"), true, 0);
    bbtnCancel->SetCaption(undo);
    set(bbtnSelectZero, QStringLiteral("Зберегти"), true, 0);
    break;
  case 13:
    set(bbtnSave, QStringLiteral("Знайти"), true, 0);
    bbtnCancel->SetCaption(back);
    set(bbtnSelectZero, QStringLiteral("Вибрати"), true, 0);
    break;
  default: // 6, 7, 11 and 14 to 255 change nothing else
    break;
  }
}

// findChildren searches recursively, so every nested control is locked too, footer buttons
// included. The flag is set before the title is rebuilt because BuildCaption reads it through
// GetReadOnlyPrefix.
void TfrmTemplatePBOk::SetReadOnlyMode(bool Value) {
  for (QObject *component : findChildren<QObject *>())
    SetControlReadOnly(component, Value);
  IsReadOnly = Value;
  setWindowTitle(BuildCaption());
}

bool TfrmTemplatePBOk::IsRequiredColumn(const TColumnEh *Column) {
  const TField *field = Column ? Column->Field() : nullptr;
  // The prefix test compares in upper case, so "is_active" is excluded as well. A null column, or
  // one without a field, is never required.
  if (!field || !field->Required || Column->FieldName.toUpper().startsWith(QStringLiteral("IS_")))
    return false;
  const bool readOnly = Column->ReadOnly || Column->Grid()->ReadOnly;
  return !readOnly || Column->HasEditButton();
}

void TfrmTemplatePBOk::MarkRequiredColumns() {
  ForEachComponentOfClass<TDBGridEh>(this, [](TDBGridEh *Grid) {
    for (int i = 0; i < Grid->ColumnCount(); ++i) {
      TColumnEh *column = Grid->Columns(i);
      if (!IsRequiredColumn(column))
        continue;
      const QString shown =
          column->Title.Caption.isEmpty() ? column->Field()->FieldName : column->Title.Caption;
      column->Title.Caption = shown + QStringLiteral(" *");
    }
    // The header is told to repaint every column title. This is skipped when there are no columns,
    // because the range 0 to -1 is empty.
    if (Grid->ColumnCount() > 0)
      Grid->horizontalHeader()->headerDataChanged(Qt::Horizontal, 0, Grid->ColumnCount() - 1);
  });
}

// Parts that are empty add no space. For example, base "Orders", read-only and suffix "#7" give
// the read-only prefix, then " Orders #7".
QString TfrmTemplatePBOk::BuildCaption() {
  QString caption = BaseCaption;
  const QString prefix = GetReadOnlyPrefix();
  if (!prefix.isEmpty())
    caption = prefix + QLatin1Char(' ') + caption;
  if (!CaptionSuffix.isEmpty())
    caption = caption + QLatin1Char(' ') + CaptionSuffix;
  return caption;
}

QString TfrmTemplatePBOk::GetReadOnlyPrefix() {
  return IsReadOnly ? QStringLiteral("Перегляд.") : QString();
}

void TfrmTemplatePBOk::SetBaseCaption(const QString &Caption) {
  BaseCaption = Caption;
  setWindowTitle(BuildCaption());
}

// Name is put into the warning. Only Yes closes the window: Modified is cleared first, so the
// close sees an unmodified form, and the method returns true. No changes nothing and returns
// false.
bool TfrmTemplatePBOk::AskCloseEditor(const QString &Name) {
  if (MessageDlgEx(QStringLiteral("%1 відкрито у редакторі. Для продовження операції форму "
                                  "редактора слід закрити. Закрити?")
                       .arg(Name),
                   mdtWarning, MsgButtons({mbkYes, mbkNo})) != mrYes)
    return false;
  Modified = false;
  close();
  return true;
}

void TfrmTemplatePBOk::FormActivate() {
  TfrmAnyForm::FormActivate();
  // Modal windows leave the main form's flag untouched. FormDeactivate clears it the same way.
  if (!isModal())
    MainFormSetFlag(ApplicationMainForm(), true);
}

void TfrmTemplatePBOk::FormDeactivate() {
  TfrmAnyForm::FormDeactivate();
  if (!isModal())
    MainFormSetFlag(ApplicationMainForm(), false);
}
