// The memo box and the error dialog: filling, the detail switch, the terminate switch (read only
// by Ok), Esc, Enter on the focused button, Ctrl+A in both memos, and both routines through the
// window and scripted seams.
#include "shared/lib/libErrorDlg.h"
#include "shared/lib/uDialogUserInteraction.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs Action on the modal dialog once it is up; a fallback closes it so no test hangs.
template <class Dialog> void onModal(std::function<void(Dialog *)> Action) {
  // The zero-delay timer fires only once an event loop runs, and for a modal dialog that is its
  // own exec loop, so by then activeModalWidget is the dialog; if another kind of modal window is
  // up, dynamic_cast gives null and Action is skipped.
  QTimer::singleShot(0, [Action] {
    if (auto *dlg = dynamic_cast<Dialog *>(QApplication::activeModalWidget()))
      Action(dlg);
  });
  // Five seconds later any modal dialog still up is rejected, so a test whose Action failed to
  // close it gets back from the blocking call instead of hanging; if the dialog has already
  // closed, qobject_cast gets null and nothing happens.
  QTimer::singleShot(5000, [] {
    if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
      dlg->reject();
  });
}

// Fixture for tests that go through ShowErrorDlg or ShowMessageMemo with real windows. TearDown
// clears the terminate handler as well as the interaction, so a handler that captures a test's
// local counter is not left in place after the test.
struct WindowSeam : ::testing::Test {
  void SetUp() override { SetUserInteraction(std::make_shared<TDialogUserInteraction>()); }
  void TearDown() override {
    SetUserInteraction(nullptr);
    SetTerminateHandler(nullptr);
  }
};

} // namespace

// The message goes into memDetail and the detail into memErrorDetail. An empty detail leaves
// Детальніше disabled, while a non-empty one enables it. In both cases the detail memo starts
// hidden, the terminate switch starts off and the window stays on top.
TEST(TfrmErrorDlg, DetailButtonFollowsTheDetail) {
  const struct {
    QString detail;
    bool enabled;
  } cases[] = {{"", false}, {"ORA-00942: table or view does not exist", true}};
  for (const auto &c : cases) {
    // A fresh dialog per case, so nothing set by the previous case carries over.
    TfrmErrorDlg dlg;
    dlg.SetError(QStringLiteral("Помилка"), QStringLiteral("VYR-0002. Помилка збереження."),
                 c.detail);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Помилка"));
    EXPECT_EQ(dlg.memDetail->toPlainText(), QStringLiteral("VYR-0002. Помилка збереження."));
    EXPECT_EQ(dlg.btnDetail->isEnabled(), c.enabled);
    EXPECT_FALSE(dlg.memErrorDetail->isVisible());
    EXPECT_FALSE(dlg.cbTerminate->isChecked());
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
  }
}

TEST(TfrmErrorDlg, DetailToggleShrinksTheMessageAndKeepsTheWindowSize) {
  TfrmErrorDlg dlg;
  dlg.SetError(QStringLiteral("Помилка"), QStringLiteral("Текст"),
               QStringLiteral("рядок 1\r\nрядок 2"));
  dlg.show();
  // Lets the layout settle, so the recorded window size and memo height are the final ones before
  // the click.
  QApplication::processEvents();
  const QSize windowSize = dlg.size();
  const int memoHeight = dlg.memDetail->height();
  QTest::mouseClick(dlg.btnDetail, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(dlg.memErrorDetail->isVisible());
  // CR LF line breaks in the detail come out as plain LF in the memo.
  EXPECT_EQ(dlg.memErrorDetail->toPlainText(), QStringLiteral("рядок 1\nрядок 2"));
  EXPECT_EQ(dlg.memErrorDetail->height(), 124);
  // The detail memo's 124 pixels are taken from the message memo rather than added to the window.
  // For example, a 300-pixel message memo shrinks to 176 while the window size stays the same. The
  // detail memo sits below the bottom panel.
  EXPECT_EQ(dlg.memDetail->height(), memoHeight - 124);
  EXPECT_GT(dlg.memErrorDetail->y(), dlg.pnlBottom->y());
  EXPECT_EQ(dlg.size(), windowSize);
  // A second click hides the detail again and gives the message memo its full height back.
  QTest::mouseClick(dlg.btnDetail, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(dlg.memErrorDetail->isVisible());
  EXPECT_EQ(dlg.memDetail->height(), memoHeight);
}

// Closing through the window (close) with the switch on must not request termination. Only Ok with
// the switch on does.
TEST(TfrmErrorDlg, OnlyOkReadsTheTerminateSwitchAndEscDoesNothing) {
  const struct {
    const char *what;
    bool checked;
    bool viaOk;
    bool terminate;
  } cases[] = {{"Ok, unchecked", false, true, false},
               {"Ok, checked", true, true, true},
               {"title bar, checked", true, false, false}};
  for (const auto &c : cases) {
    TfrmErrorDlg dlg;
    dlg.SetError(QStringLiteral("Помилка"), QStringLiteral("Текст"), QString());
    dlg.show();
    dlg.cbTerminate->setChecked(c.checked);
    // Esc is pressed in every case and must leave the dialog open.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible()) << c.what;
    if (c.viaOk)
      QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    else
      dlg.close();
    EXPECT_FALSE(dlg.isVisible()) << c.what;
    EXPECT_EQ(dlg.TerminateRequested(), c.terminate) << c.what;
  }
}

TEST_F(WindowSeam, EnterPressesTheFocusedButtonOnly) {
  const struct {
    const char *what;
    const char *focus; // object name of the control with the focus
    bool terminateChecked;
    bool closes;
    bool detailShown;
    int terminated;
  } cases[] = {
      {"Enter on the focused Ok closes", "btnOk", false, true, false, 0},
      {"Enter on the focused Ok with the switch set ends the program", "btnOk", true, true, false,
       1},
      {"Enter on the focused Детальніше opens the detail", "btnDetail", false, false, true, 0},
      {"Enter on the switch does nothing", "cbTerminate", true, false, false, 0},
  };
  for (const auto &c : cases) {
    int terminated = 0;
    // Each case installs its own counting handler, so the counter reflects only that case's
    // dialog.
    SetTerminateHandler([&] { ++terminated; });
    bool openAfterEnter = false, detailShown = false;
    onModal<TfrmErrorDlg>([&](TfrmErrorDlg *dlg) {
      // setFocus only gives keyboard focus inside the active window, so the dialog is made active
      // first.
      QApplication::setActiveWindow(dlg);
      dlg->cbTerminate->setChecked(c.terminateChecked);
      auto *target = dlg->findChild<QWidget *>(QString::fromLatin1(c.focus));
      target->setFocus();
      QApplication::processEvents();
      // The key goes to whatever Qt reports as focused, so Enter reaches the intended control only
      // if the focus really landed on it.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      openAfterEnter = dlg->isVisible();
      detailShown = dlg->memErrorDetail->isVisible();
      // If Enter left the dialog open, it is rejected with the switch cleared so that ShowErrorDlg
      // returns and the counter stays untouched.
      if (dlg->isVisible()) {
        dlg->cbTerminate->setChecked(false);
        dlg->reject();
      }
    });
    ShowErrorDlg(QStringLiteral("Помилка"), QStringLiteral("VYR-0002. Помилка збереження."),
                 QStringLiteral("ORA-01400: cannot insert NULL"));
    EXPECT_EQ(!openAfterEnter, c.closes) << c.what;
    EXPECT_EQ(detailShown, c.detailShown) << c.what;
    EXPECT_EQ(terminated, c.terminated) << c.what;
  }
}

TEST(TfrmErrorDlg, CtrlASelectsAllOfTheMemoWithTheFocus) {
  TfrmErrorDlg dlg;
  dlg.SetError(QStringLiteral("Помилка"), QStringLiteral("перше повідомлення"),
               QStringLiteral("подробиці помилки"));
  dlg.show();
  // Shows the detail memo so that it, too, can take the focus and get Ctrl+A.
  dlg.btnDetailClick();
  for (QPlainTextEdit *memo : {dlg.memDetail, dlg.memErrorDetail}) {
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(memo->textCursor().selectedText(), memo->toPlainText());
  }
  // Another object as sender selects the message memo.
  dlg.memDetail->moveCursor(QTextCursor::End);
  // Called directly with the dialog as sender. Moving the cursor to the end beforehand means a
  // full selection proves Ctrl+A was handled again. The true result reports that the key was
  // taken.
  EXPECT_TRUE(dlg.memErrorKeyDown(&dlg, Qt::Key_A, Qt::ControlModifier));
  EXPECT_EQ(dlg.memDetail->textCursor().selectedText(), dlg.memDetail->toPlainText());
  // With Shift added the key is not treated as select-all, and the handler answers false.
  EXPECT_FALSE(dlg.memErrorKeyDown(&dlg, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier));
}

// Both switch states are closed with Ok. The handler runs exactly once when the switch is on and
// never when it is off.
TEST_F(WindowSeam, ShowErrorDlgEndsTheProgramOnlyWhenAsked) {
  for (bool check : {false, true}) {
    int terminated = 0;
    SetTerminateHandler([&] { ++terminated; });
    QString shownDetail;
    onModal<TfrmErrorDlg>([&, check](TfrmErrorDlg *dlg) {
      // The detail handed to ShowErrorDlg shows up in the detail memo.
      shownDetail = dlg->memErrorDetail->toPlainText();
      dlg->cbTerminate->setChecked(check);
      dlg->btnOk->click();
    });
    ShowErrorDlg(QStringLiteral("Помилка"), QStringLiteral("Помилка, при спробі додати поле"),
                 QStringLiteral("деталі"));
    EXPECT_EQ(shownDetail, QStringLiteral("деталі"));
    EXPECT_EQ(terminated, check ? 1 : 0);
  }
}

TEST_F(WindowSeam, ShowMessageMemoShowsCaptionAndText) {
  QString caption, text;
  bool readOnly = false;
  onModal<TfrmMessageMemo>([&](TfrmMessageMemo *dlg) {
    caption = dlg->windowTitle();
    text = dlg->memDetail->toPlainText();
    readOnly = dlg->memDetail->isReadOnly();
    // Enter closes the memo box. The check after the call confirms that no modal window is left
    // behind.
    QTest::keyClick(dlg, Qt::Key_Return);
  });
  ShowMessageMemo(QStringLiteral("Запит"), QStringLiteral("select 1\nfrom dual"));
  EXPECT_EQ(caption, QStringLiteral("Запит"));
  EXPECT_EQ(text, QStringLiteral("select 1\nfrom dual"));
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Without a window, the scripted seam records one error message with the message and detail joined
// by a newline, and never calls the terminate handler. ShowMessageMemo records its caption and
// text joined the same way.
TEST(ScriptedErrorDlg, RecordsMessageAndDetailAndNeverTerminates) {
  auto seam = std::make_shared<TScriptedUserInteraction>();
  SetUserInteraction(seam);
  int terminated = 0;
  SetTerminateHandler([&] { ++terminated; });
  ShowErrorDlg(QStringLiteral("Помилка"), QStringLiteral("Коротко"), QStringLiteral("Довго"));
  ASSERT_EQ(seam->Shown.size(), 1);
  EXPECT_EQ(seam->Shown.front().Text, QStringLiteral("Коротко\nДовго"));
  EXPECT_EQ(seam->Shown.front().DlgType, mdtError);
  EXPECT_EQ(terminated, 0);
  ShowMessageMemo(QStringLiteral("Заголовок"), QStringLiteral("текст"));
  EXPECT_EQ(seam->Texts, QStringList{QStringLiteral("Заголовок\nтекст")});
  // There is no fixture here, so the test resets both globals itself.
  SetUserInteraction(nullptr);
  SetTerminateHandler(nullptr);
}
