// The base dialog: the footer for every mode of the table, modes acting on top of each other,
// view mode and its caption, the editor question, and Enter/Esc through the footer buttons.
#include "shared/form/FltButtons.h"
#include "shared/form/TPOK.h"
#include "shared/lib/uUserInteraction.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct ButtonState {
  const char *caption;
  bool visible, enabled;
  int result;
};

void expectButton(TFlatButton *B, const ButtonState &S, int Mode, const char *Which) {
  EXPECT_EQ(B->Caption(), QString::fromUtf8(S.caption)) << "mode " << Mode << " " << Which;
  EXPECT_EQ(!B->isHidden(), S.visible) << "mode " << Mode << " " << Which;
  EXPECT_EQ(B->isEnabledTo(B->parentWidget()), S.enabled) << "mode " << Mode << " " << Which;
  EXPECT_EQ(B->ModalResult, S.result) << "mode " << Mode << " " << Which;
}

} // namespace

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
  dlg->SetBaseCaption(QStringLiteral("Параметри"));
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Параметри"));
  dlg->SetReadOnlyMode(true);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Перегляд. Параметри"));
  dlg->CaptionSuffix = QStringLiteral("(1)");
  dlg->SetReadOnlyMode(false);
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Параметри (1)"));
}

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
    dlg->setResult(-1);
    dlg->setModal(true);
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    if (c.focusSave)
      dlg->bbtnSave->setFocus();
    else
      edit->setFocus();
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg.get(),
                    Qt::Key(c.key));
    EXPECT_EQ(dlg->result(), c.expected) << c.what;
    EXPECT_EQ(dlg->isVisible(), c.expected == -1) << c.what;
  }
}
