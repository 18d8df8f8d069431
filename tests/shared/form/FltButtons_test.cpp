// The flat button: mouse tracking and clicks, the space bar (forgotten on key-up and focus
// loss), Alt+Space, disabled buttons, the click handler running before the modal result closes
// the dialog (and able to keep it open), the default role following the focus, and the
// accelerator.
#include "shared/form/FltButtons.h"
#include "shared/lib/uUserInteraction.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A dialog owns two flat buttons and a line edit, and OnClick counts the clicks. SetUp shows and
// activates the dialog and processes the events, so focus and activation are real when each test
// starts.
struct Buttons : ::testing::Test {
  QDialog dialog;
  // Declared after dialog, since the buttons take its address as their parent.
  TFlatButton *button = new TFlatButton(QStringLiteral("&Зберегти"), &dialog);
  TFlatButton *other = new TFlatButton(QStringLiteral("Інша"), &dialog);
  QLineEdit *edit = new QLineEdit(&dialog);
  int clicks = 0;
  void SetUp() override {
    button->setGeometry(10, 10, 75, 25);
    other->setGeometry(100, 10, 75, 25);
    edit->setGeometry(10, 50, 100, 20);
    button->OnClick = [this] { ++clicks; };
    dialog.resize(200, 100);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QApplication::processEvents();
  }
};

} // namespace

// The press is at (10,10) in a 75x25 button. A release at (74,24) is still inside, while (80,12)
// lies past the right edge and (30,-3) above the top. Any release clears Down and Tracking, and
// the press also takes focus.
TEST_F(Buttons, MouseClicksOnlyWhenReleasedInside) {
  const struct {
    QPoint release;
    int clicks;
  } cases[] = {{{30, 12}, 1}, {{74, 24}, 1}, {{80, 12}, 0}, {{30, -3}, 0}};
  for (const auto &c : cases) {
    clicks = 0;
    QTest::mousePress(button, Qt::LeftButton, {}, {10, 10});
    EXPECT_TRUE(button->Down);
    EXPECT_TRUE(button->Tracking);
    EXPECT_TRUE(button->hasFocus());
    QTest::mouseRelease(button, Qt::LeftButton, {}, c.release);
    EXPECT_FALSE(button->Down);
    EXPECT_FALSE(button->Tracking);
    EXPECT_EQ(clicks, c.clicks) << c.release.x() << "," << c.release.y();
  }
}

// Space sets Down and SpacePressed on key-down, and the click comes on key-up.
TEST_F(Buttons, SpaceClicksOnReleaseAndIsForgotten) {
  button->setFocus();
  QTest::keyPress(button, Qt::Key_Space);
  EXPECT_TRUE(button->SpacePressed);
  EXPECT_TRUE(button->Down);
  QTest::keyRelease(button, Qt::Key_Space);
  EXPECT_FALSE(button->Down);
  EXPECT_EQ(clicks, 1);
  // A later key-up without a key-down on this button does not click it again.
  QTest::keyRelease(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  // Focus lost between down and up: forgotten too.
  QTest::keyPress(button, Qt::Key_Space);
  // Moving the focus to the edit clears both flags, so the later key-up clicks nothing.
  edit->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(button->SpacePressed);
  EXPECT_FALSE(button->Down);
  QTest::keyRelease(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  // Alt+Space is the window menu, not a press.
  button->setFocus();
  // With Alt held, Space does not set SpacePressed.
  QTest::keyPress(button, Qt::Key_Space, Qt::AltModifier);
  EXPECT_FALSE(button->SpacePressed);
}

// A disabled button takes neither mouse nor Space. SetDefault still marks it Active while the edit
// has focus, but DialogKey declines Return and no click happens.
TEST_F(Buttons, DisabledButtonIgnoresMouseAndKeys) {
  button->setEnabled(false);
  QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(button->Down);
  edit->setFocus();
  QApplication::processEvents();
  button->SetDefault(true);
  EXPECT_TRUE(button->Active);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_FALSE(TFlatButton::DialogKey(&dialog, &enter));
  EXPECT_EQ(clicks, 0);
}

// The button's ModalResult (6) is already the dialog's result while the handler runs, with the
// dialog still open. The handler may replace it: mrNone keeps the dialog open. A handler that
// throws leaves result 0 and the dialog open.
TEST_F(Buttons, HandlerRunsBeforeTheModalResultClosesTheDialog) {
  const struct {
    const char *what;
    bool byEnter;    // else by the mouse
    int handlerSets; // -1: leaves the result alone
    bool raises;
    int result; // the dialog's result afterwards
    bool open;
  } cases[] = {
      {"mouse: closes with the button's result", false, -1, false, 6, false},
      {"Enter: closes with the button's result", true, -1, false, 6, false},
      {"mouse: the handler takes the result back", false, mrNone, false, 0, true},
      {"Enter: the handler takes the result back", true, mrNone, false, 0, true},
      {"the handler picks another result", false, mrCancel, false, mrCancel, false},
      {"a failing handler leaves the dialog open", false, -1, true, 0, true},
  };
  for (const auto &c : cases) {
    // The result is reset and the dialog shown again, because the previous case may have closed
    // it.
    dialog.setResult(0);
    dialog.show();
    button->ModalResult = 6;
    // SetDefault lets Enter from the edit reach this button.
    button->SetDefault(true);
    bool clicking = false, openInHandler = false;
    int resultInHandler = -1;
    button->OnClick = [&] {
      clicking = button->Clicking;
      openInHandler = dialog.isVisible();
      resultInHandler = dialog.result();
      if (c.raises)
        throw std::runtime_error("refused");
      if (c.handlerSets >= 0)
        dialog.setResult(c.handlerSets);
    };
    if (c.raises) {
      EXPECT_THROW(button->Click(), std::runtime_error);
    } else if (c.byEnter) {
      edit->setFocus();
      QApplication::processEvents();
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      EXPECT_TRUE(TFlatButton::DialogKey(&dialog, &enter)) << c.what;
    } else {
      QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    }
    EXPECT_TRUE(openInHandler) << c.what;
    EXPECT_EQ(resultInHandler, 6) << c.what;
    // Clicking is set while Click runs (mouse or direct call) but not on the Enter path, and it is
    // always cleared afterwards.
    EXPECT_EQ(clicking, !c.byEnter) << c.what;
    EXPECT_FALSE(button->Clicking) << c.what;
    EXPECT_EQ(dialog.result(), c.result) << c.what;
    EXPECT_EQ(dialog.isVisible(), c.open) << c.what;
  }
}

// Active follows the focus. While a non-button has focus, the default button is Active. Focusing
// another button makes that one Active, and moving back to the edit returns it to the default.
TEST_F(Buttons, EnterGoesToTheActiveButtonAndEscToTheCancelButton) {
  button->ModalResult = 1;
  other->ModalResult = 2;
  other->Cancel = true;
  edit->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(button->Active);
  button->SetDefault(true);
  EXPECT_TRUE(button->Active);
  other->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(button->Active);
  EXPECT_TRUE(other->Active);
  edit->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(button->Active);
  EXPECT_FALSE(other->Active);

  // Return and Enter give the active button's result 1, and Escape gives the Cancel button's 2.
  // With Shift or Control held, or with any other key, DialogKey declines and the result stays -1.
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    bool taken;
    int result;
  } cases[] = {{Qt::Key_Return, Qt::NoModifier, true, 1},
               {Qt::Key_Enter, Qt::NoModifier, true, 1},
               {Qt::Key_Escape, Qt::NoModifier, true, 2},
               {Qt::Key_Return, Qt::ShiftModifier, false, -1},
               {Qt::Key_Escape, Qt::ControlModifier, false, -1},
               {Qt::Key_A, Qt::NoModifier, false, -1}};
  for (const auto &c : cases) {
    dialog.show();
    dialog.setResult(-1);
    QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
    EXPECT_EQ(TFlatButton::DialogKey(&dialog, &event), c.taken) << c.key;
    EXPECT_EQ(dialog.result(), c.result) << c.key;
  }
}

TEST_F(Buttons, AcceleratorPressesTheButton) {
  // Sends Alt plus the letter that follows "&" in the caption to the edit, and not to the button.
  const auto altZe = [this] {
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(0x0417), QStringLiteral("з"), Qt::AltModifier);
  };
  edit->setFocus();
  altZe();
  EXPECT_EQ(clicks, 1);
  // Once the caption marks another letter, the same key no longer clicks the button.
  button->SetCaption(QStringLiteral("Н&ова"));
  altZe();
  EXPECT_EQ(clicks, 1);
}
