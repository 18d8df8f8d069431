// The base dialog: the footer for every mode of the table, modes acting on top of each other,
// view mode and its caption (the file edit's button locked too), the editor question, Enter/Esc
// through the footer buttons, a footer handler that keeps the dialog open, and the marking of
// required grid columns.
#include "shared/form/FltButtons.h"
#include "shared/form/TPOK.h"
#include "shared/form/isDirectoryEdit.h"
#include "shared/grid/DBGridEh.h"
#include "shared/lib/uUserInteraction.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The expected state of one footer button: caption, visibility, enabled flag and modal result.
struct ButtonState {
  const char *caption;
  bool visible, enabled;
  int result;
};

// isHidden and isEnabledTo(parent) test the button's own flags, whatever the panel or dialog does.
// Mode 11 relies on this: its footer is hidden and disabled while the buttons still report visible
// and enabled.
void expectButton(TFlatButton *B, const ButtonState &S, int Mode, const char *Which) {
  EXPECT_EQ(B->Caption(), QString::fromUtf8(S.caption)) << "mode " << Mode << " " << Which;
  EXPECT_EQ(!B->isHidden(), S.visible) << "mode " << Mode << " " << Which;
  EXPECT_EQ(B->isEnabledTo(B->parentWidget()), S.enabled) << "mode " << Mode << " " << Which;
  EXPECT_EQ(B->ModalResult, S.result) << "mode " << Mode << " " << Which;
}

} // namespace

// Each mode is applied to a fresh dialog that starts in mode 2. Mode 4 hides and disables Save,
// and mode 10 hides Save and Cancel but keeps them enabled. Mode 11 hides and disables the footer,
// and an unknown mode (255) looks like mode 2.
TEST(TfrmTemplatePBOk, FooterFollowsEveryModeFromTheCreationMode) {
  const struct {
    int mode;
    bool footer;
    ButtonState save, cancel, zero;
  } cases[] = {
      {0, true, {"Так", true, true, 1}, {"Відмінити", true, true, 2}, {"Пусте", false, false, 1}},
      {1,
       true,
       {"Поновити", true, true, 0},
       {"Повернутися", true, true, 2},
       {"Пусте", false, false, 1}},
      {2,
       true,
       {"Зберегти", true, true, 1},
       {"Відмінити", true, true, 2},
       {"Пусте", false, false, 1}},
      {3,
       true,
       {"Вибрати", true, true, 1},
       {"Повернутися", true, true, 2},
       {"Пусте", true, true, 1}},
      {4,
       true,
       {"Зберегти", false, false, 1},
       {"Повернутися", true, true, 2},
       {"Пусте", false, false, 1}},
      {5,
       true,
       {"Експортувати", true, true, 0},
       {"Повернутися", true, true, 2},
       {"Пусте", false, false, 0}},
      {6,
       true,
       {"Зберегти", true, true, 1},
       {"Відмінити", true, true, 2},
       {"Пусте", false, false, 1}},
      {7,
       true,
       {"Зберегти", true, true, 1},
       {"Відмінити", true, true, 2},
       {"Пусте", false, false, 1}},
      {8,
       true,
       {"Поновити", true, true, 0},
       {"Повернутися", true, true, 2},
       {"Вибрати", true, true, 1}},
      {9,
       true,
       {"Поновити", true, true, 0},
       {"Повернутися", true, true, 2},
       {"Експортувати", true, true, 0}},
      {10,
       true,
       {"Зберегти", false, true, 1},
       {"Відмінити", false, true, 2},
       {"Пусте", false, false, 1}},
      {11,
       false,
       {"Зберегти", true, true, 1},
       {"Відмінити", true, true, 2},
       {"Пусте", false, false, 1}},
      {12,
       true,
       {"Застосувати", true, true, 0},
       {"Відмінити", true, true, 2},
       {"Зберегти", true, true, 0}},
      {13,
       true,
       {"Знайти", true, true, 0},
       {"Повернутися", true, true, 2},
       {"Вибрати", true, true, 0}},
      {14,
       true,
       {"Зберегти", true, true, 1},
       {"Відмінити", true, true, 2},
       {"Пусте", false, false, 1}},
      {255,
       true,
       {"Зберегти", true, true, 1},
       {"Відмінити", true, true, 2},
       {"Пусте", false, false, 1}},
  };
  for (const auto &c : cases) {
    // A new dialog is made for each case because modes do not undo each other, as the next test
    // shows.
    auto dlg = TfrmAnyForm::Create<TfrmTemplatePBOk>();
    EXPECT_EQ(dlg->FormMode, 2);
    dlg->SetFormMode(uint8_t(c.mode));
    EXPECT_EQ(dlg->FormMode, c.mode);
    EXPECT_EQ(!dlg->pnlFooter->isHidden(), c.footer) << c.mode;
    EXPECT_EQ(dlg->pnlFooter->isEnabled(), c.footer) << c.mode;
    expectButton(dlg->bbtnSave, c.save, c.mode, "save");
    expectButton(dlg->bbtnCancel, c.cancel, c.mode, "cancel");
    expectButton(dlg->bbtnSelectZero, c.zero, c.mode, "select zero");
    EXPECT_TRUE(dlg->bbtnCancel->Cancel);
  }
}

// Mode 2 resets only part of what came before. After 8, the hidden zero button keeps the caption
// "Вибрати". After 10, Cancel stays hidden. After 11, mode 6 shows the footer again.
TEST(TfrmTemplatePBOk, ModesActOnTopOfEachOther) {
  auto dlg = TfrmAnyForm::Create<TfrmTemplatePBOk>();
  dlg->SetFormMode(8);
  dlg->SetFormMode(2);
  expectButton(dlg->bbtnSelectZero, {"Вибрати", false, false, 1}, 2, "after 8");
  dlg->SetFormMode(10);
  dlg->SetFormMode(2);
  expectButton(dlg->bbtnCancel, {"Відмінити", false, true, 2}, 2, "after 10");
  dlg->SetFormMode(11);
  dlg->SetFormMode(6);
  EXPECT_FALSE(dlg->pnlFooter->isHidden());
}

TEST(TfrmTemplatePBOk, ViewModeLocksControlsAndPrefixesTheCaption) {
  auto dlg = TfrmAnyForm::Create<TfrmTemplatePBOk>();
  auto *edit = new QLineEdit(dlg->pnlClient);
  auto *file = new TisFileEdit(dlg->pnlClient);
  file->SetText(QStringLiteral("/tmp/backup.bkp"));
  dlg->SetBaseCaption(QStringLiteral("Параметри"));
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Параметри"));
  dlg->show();
  // View mode makes the line edits read-only, locks the file edit's text and its button, and puts
  // "Перегляд. " before the base caption.
  dlg->SetReadOnlyMode(true);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_TRUE(file->Edit()->isReadOnly());
  EXPECT_FALSE(file->Button()->isEnabled());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Перегляд. Параметри"));
  // Clicking "..." in view mode opens no file dialog and keeps the name.
  bool dialogOpened = false;
  // The timer catches and rejects any modal dialog the click opens, so the test cannot hang.
  // dialogOpened records that one appeared.
  QTimer::singleShot(0, [&] {
    if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      dialogOpened = true;
      modal->reject();
    }
  });
  QTest::mouseClick(file->Button(), Qt::LeftButton);
  // ButtonClick is called directly as well, bypassing the disabled button, to show that the file
  // edit itself refuses in view mode.
  file->ButtonClick();
  QApplication::processEvents();
  EXPECT_FALSE(dialogOpened);
  EXPECT_EQ(file->Text(), QStringLiteral("/tmp/backup.bkp"));

  // Leaving view mode builds the title as base caption, a space, then CaptionSuffix.
  dlg->CaptionSuffix = QStringLiteral("(1)");
  dlg->SetReadOnlyMode(false);
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_FALSE(file->Edit()->isReadOnly());
  EXPECT_TRUE(file->Button()->isEnabled());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Параметри (1)"));
}

TEST(TfrmTemplatePBOk, SaveHandlerRunsFirstAndMayKeepTheDialogOpen) {
  // A dialog whose "Зберегти" checks the input: refused while the edit is empty.
  const struct {
    const char *what;
    QString input;
    bool raises;
    int expected; // -1: the dialog stays open
  } cases[] = {
      {"valid input closes with OK", "vyr", false, mrOk},
      {"the handler takes the result back", "", false, -1},
      {"a failing handler leaves the dialog open", "x", true, -1},
  };
  for (const auto &c : cases) {
    auto dlg = TfrmAnyForm::Create<TfrmTemplatePBOk>();
    auto *edit = new QLineEdit(c.input, dlg->pnlClient);
    bool visibleInHandler = false;
    int resultInHandler = -1;
    // The lambdas capture the raw dialog pointer, because dlg is a unique_ptr that only the test
    // body owns.
    dlg->bbtnSave->OnClick = [&, raw = dlg.get()] {
      visibleInHandler = raw->isVisible();
      resultInHandler = raw->result();
      if (c.raises)
        throw std::runtime_error("save failed");
      if (edit->text().isEmpty())
        raw->setResult(mrNone);
    };
    int result = -1;
    std::string caught;
    // The timer fires inside ShowModal's event loop, so the click happens while the dialog is
    // modal. If the dialog is still visible afterwards, done(-1) ends the loop and ShowModal
    // returns -1.
    QTimer::singleShot(0, [&, raw = dlg.get()] {
      // The failing click is made here directly: what reaches the user from an event handler
      // is the application handler's business, not the button's.
      if (c.raises) {
        try {
          raw->bbtnSave->Click();
        } catch (const std::exception &e) {
          caught = e.what();
        }
      } else {
        QTest::mouseClick(raw->bbtnSave, Qt::LeftButton, {}, {10, 10});
      }
      QApplication::processEvents();
      if (raw->isVisible())
        raw->done(-1);
    });
    result = dlg->ShowModal();
    EXPECT_TRUE(visibleInHandler) << c.what;
    // The handler already sees mrOk, so Save's modal result is set before the handler decides.
    EXPECT_EQ(resultInHandler, mrOk) << c.what;
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(caught, c.raises ? "save failed" : "") << c.what;
  }
}

namespace {

// A dialog with a grid over a dataset whose fields are made in code, and one column for each.
class TfrmWithGrid : public TfrmTemplatePBOk {
public:
  // One column and its field. A field name starting with NO_FIELD gives a column whose field is
  // never attached to the dataset.
  struct TColumnCase {
    const char *field;
    TFieldType type;
    bool required;
    const char *title;
    bool readOnly;
    QStringList pickList;
    bool alwaysButton;
  };
  // For each case, the field is built and attached unless it is a NO_FIELD name. The column is
  // then added with its title, read-only flag and button settings, and the pick list serves as key
  // list too.
  explicit TfrmWithGrid(const QList<TColumnCase> &Columns, bool GridReadOnly) {
    grid = new TDBGridEh(pnlClient);
    (new QVBoxLayout(pnlClient))->addWidget(grid);
    source.SetDataSet(&dataSet);
    grid->SetDataSource(&source);
    grid->ReadOnly = GridReadOnly;
    for (const TColumnCase &c : Columns) {
      // A field that is not attached is freed by unique_ptr at the end of its iteration.
      auto field = std::make_unique<TField>(c.type);
      field->FieldName = QString::fromLatin1(c.field);
      field->Required = c.required;
      if (!QString::fromLatin1(c.field).startsWith(QStringLiteral("NO_FIELD")))
        dataSet.AttachField(std::move(field));
      TColumnEh *column = grid->AddColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.title));
      column->ReadOnly = c.readOnly;
      column->PickList = c.pickList;
      column->KeyList = c.pickList;
      column->AlwaysShowEditButton = c.alwaysButton;
    }
  }
  TOracleDataSet dataSet;
  TDataSource source;
  TDBGridEh *grid = nullptr;
};

} // namespace

// A title gets " *" when the field is required, not named IS_ (in any case), and the column can be
// edited or still offers an edit button (pick list, always-shown button or a date's calendar). A
// read-only grid blocks the mark, and an empty title marks the field's name.
TEST(TfrmTemplatePBOk, RequiredColumnsAreMarkedOnCreation) {
  const struct {
    const char *what;
    TfrmWithGrid::TColumnCase column;
    bool gridReadOnly;
    const char *title; // after creation
  } cases[] = {
      {"required and editable",
       {"NAME", ftString, true, "Назва", false, {}, false},
       false,
       "Назва *"},
      {"not required", {"NOTE", ftString, false, "Примітка", false, {}, false}, false, "Примітка"},
      {"a flag (IS_) is never marked",
       {"IS_ACTIVE", ftInteger, true, "Діє", false, {}, false},
       false,
       "Діє"},
      {"a flag in any letter case",
       {"is_Active", ftInteger, true, "Діє", false, {}, false},
       false,
       "Діє"},
      {"read-only without a button",
       {"CODE", ftString, true, "Код", true, {}, false},
       false,
       "Код"},
      {"read-only with a pick list",
       {"KIND", ftString, true, "Вид", true, {"A", "B"}, false},
       false,
       "Вид *"},
      {"read-only with a button always shown",
       {"PATH", ftString, true, "Шлях", true, {}, true},
       false,
       "Шлях *"},
      {"read-only date with its calendar",
       {"DAY", ftDate, true, "Дата", true, {}, false},
       false,
       "Дата *"},
      {"read-only grid, no button",
       {"NAME", ftString, true, "Назва", false, {}, false},
       true,
       "Назва"},
      // (A number: a text column titled by its field's name is a service column, which the
      // grid commander makes read-only once the window is built.)
      {"no title: the field's name is marked",
       {"NAME", ftInteger, true, "", false, {}, false},
       false,
       "NAME *"},
      {"a column without its field",
       {"NO_FIELD", ftString, true, "Поле", false, {}, false},
       false,
       "Поле"},
  };
  for (const auto &c : cases) {
    auto dlg = TfrmAnyForm::Create<TfrmWithGrid>(QList{c.column}, c.gridReadOnly);
    TColumnEh *column = dlg->grid->Columns(0);
    EXPECT_EQ(column->Title.Caption, QString::fromUtf8(c.title)) << c.what;
    // What the grid's header shows.
    const QString shown =
        dlg->grid->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    // The header model shows the same marked title, so the mark sits in the caption itself.
    EXPECT_EQ(shown, QString::fromUtf8(c.title)) << c.what;
    // IsRequiredColumn is true exactly when the title ends in " *", and false for a null column.
    EXPECT_EQ(TfrmTemplatePBOk::IsRequiredColumn(column), QString::fromUtf8(c.title).endsWith(" *"))
        << c.what;
  }
  EXPECT_FALSE(TfrmTemplatePBOk::IsRequiredColumn(nullptr));
}

// The scripted interaction answers from Answers and records each question in Shown. "No" keeps the
// dialog open and Modified; "Yes" closes it and clears Modified.
TEST(TfrmTemplatePBOk, AskCloseEditorClosesOnlyOnYes) {
  auto seam = std::make_shared<TScriptedUserInteraction>();
  SetUserInteraction(seam);
  for (int answer : {int(mrNo), int(mrYes)}) {
    auto dlg = TfrmAnyForm::Create<TfrmTemplatePBOk>();
    dlg->show();
    seam->Shown.clear();
    seam->Answers = {answer};
    EXPECT_EQ(dlg->AskCloseEditor(QStringLiteral("Шаблон")), answer == mrYes);
    ASSERT_EQ(seam->Shown.size(), 1);
    EXPECT_EQ(seam->Shown.front().Text,
              QStringLiteral("Шаблон відкрито у редакторі. Для продовження операції форму "
                             "редактора слід закрити. Закрити?"));
    EXPECT_EQ(seam->Shown.front().DlgType, mdtWarning);
    EXPECT_EQ(dlg->Modified, answer != mrYes);
    EXPECT_EQ(dlg->isVisible(), answer != mrYes);
  }
  SetUserInteraction(nullptr);
}

// Esc closes the dialog with Cancel's 2, and Enter on a focused Save closes it with 1. Enter from
// the edit, with no default button, leaves it open with -1.
TEST(TfrmTemplatePBOk, EnterAndEscGoThroughTheFooterButtons) {
  const struct {
    const char *what;
    int key;
    bool focusSave;
    int expected; // -1: stays open
  } cases[] = {
      {"Esc presses the cancel button", Qt::Key_Escape, false, 2},
      {"Enter on the focused save button", Qt::Key_Return, true, 1},
      {"Enter without a default or focused button", Qt::Key_Return, false, -1},
  };
  for (const auto &c : cases) {
    auto dlg = TfrmAnyForm::Create<TfrmTemplatePBOk>();
    auto *edit = new QLineEdit(dlg->pnlClient);
    // -1 stands for "not closed by any button".
    dlg->setResult(-1);
    dlg->setModal(true);
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    if (c.focusSave)
      dlg->bbtnSave->setFocus();
    else
      edit->setFocus();
    QApplication::processEvents();
    // The key goes to the focused widget, or to the dialog when nothing has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg.get(),
                    Qt::Key(c.key));
    EXPECT_EQ(dlg->result(), c.expected) << c.what;
    EXPECT_EQ(dlg->isVisible(), c.expected == -1) << c.what;
  }
}
