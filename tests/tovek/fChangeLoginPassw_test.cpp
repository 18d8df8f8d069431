// The login dialog on its own: its texts, the 30-character limit of both edits, the button that
// opens and folds the user name panel, and what ShowLoginDialog answers and copies back when the
// modal dialog is confirmed, cancelled or closed (driven by real key and mouse events).
#include "support/ShellTestSupport.h"

#include "shared/form/FltButtons.h"
#include "tovek/fChangeLoginPassw.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

void click(QWidget *Widget) { QTest::mouseClick(Widget, Qt::LeftButton); }

// Types the text key by key; Cyrillic letters have no key code of their own, so each key event
// carries only its character, as a keyboard in another layout sends it.
void typeText(QWidget *Widget, const QString &Text) {
  for (const QChar ch : Text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(Widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(Widget, &release);
  }
}

class LoginDialogTest : public ::testing::Test {
protected:
  void TearDown() override { SetLoginDialogDriver(nullptr); }
};

TEST_F(LoginDialogTest, ShowsItsCaptionsWithTheUserPanelFolded) {
  auto dialog = TfrmAnyForm::Create<TfrmChangeLoginPassw>(nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Зміна параметрів підключення"));
  EXPECT_EQ(dialog->lblUserPassword->text(), QStringLiteral("Пароль:"));
  EXPECT_EQ(dialog->lblUserName->text(), QStringLiteral("Користувач:"));
  EXPECT_EQ(dialog->bbtnSave->Caption(), QStringLiteral("Застосувати"));
  EXPECT_EQ(dialog->bbtnCancel->Caption(), QStringLiteral("Відмінити"));
  EXPECT_EQ(dialog->bbtnSelectZero->Caption(), QStringLiteral("Більше >>"));
  EXPECT_EQ(dialog->bbtnSave->ModalResult, 1);
  EXPECT_EQ(dialog->bbtnSelectZero->ModalResult, 0);
  EXPECT_FALSE(dialog->pnlLogin->isVisibleTo(dialog.get()));
  EXPECT_TRUE(dialog->pnlPassw->isVisibleTo(dialog.get()));
  EXPECT_EQ(dialog->etUserPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->etUserName->echoMode(), QLineEdit::Normal);
}

TEST_F(LoginDialogTest, ShownWithThePasswordToTypeAndRoomForEitherToggleCaption) {
  auto dialog = TfrmAnyForm::Create<TfrmChangeLoginPassw>(nullptr);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  QApplication::setActiveWindow(dialog.get());
  EXPECT_EQ(QApplication::focusWidget(), dialog->etUserPassword);
  for (int i = 0; i < 2; ++i) {
    // The focus frame lies 4 pixels inside the button's edge; the caption must fit within it.
    TFlatButton *toggle = dialog->bbtnSelectZero;
    const int caption = toggle->fontMetrics().horizontalAdvance(toggle->Caption());
    EXPECT_LE(caption + 2 * 6, toggle->width()) << toggle->Caption().toStdString();
    click(toggle);
  }
}

TEST_F(LoginDialogTest, TypedTextsStopAtThirtyCharacters) {
  auto dialog = TfrmAnyForm::Create<TfrmChangeLoginPassw>(nullptr);
  dialog->show();
  dialog->bbtnSelectZeroClick(); // the user name edit must be visible to take keys
  struct Case {
    const char *Name;
    QLineEdit *Edit;
    QString Typed;
    QString Kept;
  };
  const QString thirty = QStringLiteral("абвгдеєжзийклмнопрстуфхцчшщьюя");
  ASSERT_EQ(thirty.size(), 30);
  const Case cases[] = {
      {"password of 29", dialog->etUserPassword, thirty.left(29), thirty.left(29)},
      {"password of 30", dialog->etUserPassword, thirty, thirty},
      {"password of 40", dialog->etUserPassword, thirty + "0123456789", thirty},
      {"user name of 30", dialog->etUserName, QString(30, 'u'), QString(30, 'u')},
      {"user name of 31", dialog->etUserName, QString(31, 'u'), QString(30, 'u')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    c.Edit->clear();
    c.Edit->setFocus();
    typeText(c.Edit, c.Typed);
    EXPECT_EQ(c.Edit->text(), c.Kept);
  }
}

TEST_F(LoginDialogTest, ThirdButtonOpensAndFoldsTheUserPanel) {
  auto dialog = TfrmAnyForm::Create<TfrmChangeLoginPassw>(nullptr);
  dialog->setModal(true);
  dialog->show();
  const struct {
    bool Visible;
    const char *Caption;
  } steps[] = {{true, "Згорнути <<"}, {false, "Більше >>"}, {true, "Згорнути <<"}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.Caption);
    click(dialog->bbtnSelectZero);
    EXPECT_EQ(dialog->pnlLogin->isVisible(), step.Visible);
    EXPECT_EQ(dialog->bbtnSelectZero->Caption(), QString::fromUtf8(step.Caption));
    // The button only toggles: the dialog stays open.
    EXPECT_TRUE(dialog->isVisible());
  }
}

// What the user does in the shown dialog.
enum class TAction { Apply, ApplyWithEnter, Cancel, Escape, CloseBox, OpenPanelAndApply };

// Runs ShowLoginDialog with the real modal loop; the action is taken on the dialog once it is
// the active modal window. A fallback timer ends a modal loop that the action did not end, so
// a fault shows as a failed expectation instead of a hung test.
bool runDialog(TAction Action, const QString &TypedPassword, const QString &TypedUser,
               QString &User, QString &Password, bool &Hung) {
  Hung = false;
  QTimer::singleShot(0, [=] {
    auto *dialog = qobject_cast<TfrmChangeLoginPassw *>(QApplication::activeModalWidget());
    if (!dialog)
      return; // the fallback ends the loop and reports it
    QApplication::setActiveWindow(dialog);
    if (!TypedPassword.isNull()) {
      dialog->etUserPassword->clear();
      typeText(dialog->etUserPassword, TypedPassword);
    }
    switch (Action) {
    case TAction::Apply:
      click(dialog->bbtnSave);
      break;
    case TAction::ApplyWithEnter:
      dialog->bbtnSave->setFocus();
      QTest::keyClick(dialog->bbtnSave, Qt::Key_Return);
      break;
    case TAction::Cancel:
      click(dialog->bbtnCancel);
      break;
    case TAction::Escape:
      QTest::keyClick(dialog->etUserPassword, Qt::Key_Escape);
      break;
    case TAction::CloseBox:
      dialog->close();
      break;
    case TAction::OpenPanelAndApply:
      click(dialog->bbtnSelectZero);
      dialog->etUserName->clear();
      typeText(dialog->etUserName, TypedUser);
      click(dialog->bbtnSave);
      break;
    }
  });
  QTimer fallback;
  fallback.setSingleShot(true);
  QObject::connect(&fallback, &QTimer::timeout, [&Hung] {
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      Hung = true;
      dialog->done(0);
    }
  });
  fallback.start(5000);
  return ShowLoginDialog(User, Password);
}

TEST_F(LoginDialogTest, ShowLoginDialogAnswersAndCopiesBackOnlyWhenApplied) {
  struct Case {
    const char *Name;
    TAction Action;
    QString TypedPassword; // null: the given password is left as it stands
    QString TypedUser;
    bool Answer;
    QString User;
    QString Password;
  };
  const Case cases[] = {
      {"apply a typed password", TAction::Apply, "нов1й", {}, true, "owner", "нов1й"},
      {"apply with Enter", TAction::ApplyWithEnter, "secret", {}, true, "owner", "secret"},
      {"apply an empty password", TAction::Apply, "", {}, true, "owner", ""},
      {"apply the given password", TAction::Apply, QString(), {}, true, "owner", "старий"},
      {"change the user name", TAction::OpenPanelAndApply, "p", "other", true, "other", "p"},
      {"cancel button", TAction::Cancel, "typed", {}, false, "owner", "старий"},
      {"Esc", TAction::Escape, "typed", {}, false, "owner", "старий"},
      {"close box", TAction::CloseBox, "typed", {}, false, "owner", "старий"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    QString user = QStringLiteral("owner");
    QString password = QStringLiteral("старий");
    bool hung = false;
    const bool answer = runDialog(c.Action, c.TypedPassword, c.TypedUser, user, password, hung);
    EXPECT_FALSE(hung) << "the dialog did not close by itself";
    EXPECT_EQ(answer, c.Answer);
    EXPECT_EQ(user, c.User);
    EXPECT_EQ(password, c.Password);
    // The dialog is freed in every case.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int left = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
      left += qobject_cast<TfrmChangeLoginPassw *>(w) ? 1 : 0;
    EXPECT_EQ(left, 0);
  }
}

TEST_F(LoginDialogTest, DialogIsFilledWithTheGivenTexts) {
  QString seenUser, seenPassword;
  bool seenPanel = true;
  SetLoginDialogDriver([&](TfrmChangeLoginPassw &Dialog) {
    seenUser = Dialog.etUserName->text();
    seenPassword = Dialog.etUserPassword->text();
    seenPanel = Dialog.pnlLogin->isVisibleTo(&Dialog);
    return 2;
  });
  QString user = QStringLiteral("схема");
  QString password = QStringLiteral("123456");
  EXPECT_FALSE(ShowLoginDialog(user, password));
  EXPECT_EQ(seenUser, QStringLiteral("схема"));
  EXPECT_EQ(seenPassword, QStringLiteral("123456"));
  EXPECT_FALSE(seenPanel);
}

} // namespace
