// The message dialog: sentence ending, the button table and captions through the seam (a
// custom message captioned with the application's title), and the window itself driven with
// synthetic keys (hot letters in Latin and Cyrillic layouts, with Alt as typed on a keyboard,
// Esc, copying) and checked for its layout.
#include "ModalFallback.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uDialogUserInteraction.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Each test installs a scripted interaction that records every message in Shown and answers from
// Answers instead of opening a window; TearDown passes nullptr so the next test does not inherit
// it.
struct ScriptedSeam : ::testing::Test {
  std::shared_ptr<TScriptedUserInteraction> seam = std::make_shared<TScriptedUserInteraction>();
  void SetUp() override { SetUserInteraction(seam); }
  void TearDown() override { SetUserInteraction(nullptr); }
};

// Button captions in array order, so that two button lists can be compared as one value.
QStringList captionsOf(const TMsgBtnInfoArray &Buttons) {
  QStringList list;
  for (const TMsgButtonInfo &b : Buttons)
    list << b.Caption;
  return list;
}

} // namespace

// Trailing spaces and any final run of '.', '!' and '?' collapse into one ending: '?' when the run
// holds one, otherwise '.'. For example, "Продовжити?!" becomes "Продовжити?" and "!?." becomes
// "?". A final newline stays before the added dot, and a '?' inside the text does not count.
TEST(FinishSentence, EndsEveryTextAsOneSentence) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"", "."},
      {"Готово", "Готово."},
      {"Готово.", "Готово."},
      {"Увага!", "Увага."},
      {"Продовжити ?", "Продовжити?"},
      {"Продовжити?!", "Продовжити?"},
      {"Продовжити? ", "Продовжити?"},
      {"Зачекайте...", "Зачекайте."},
      {"Рядок\n", "Рядок\n."},
      {"a?b", "a?b."},
      {"  ", "."},
      {"!?.", "?"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FinishSentence(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Each set bit picks the MsgButtonTable row of that index, in ascending bit order, whatever order
// MsgButtons was given. So {mbkCancel, mbkOk} yields OK before Cancel. The bits of 0xE000 pick
// nothing, and 0x1FFF picks all thirteen rows.
TEST_F(ScriptedSeam, ButtonSetSelectsTableRowsInBitOrder) {
  const struct {
    TMsgButtons set;
    QStringList captions;
  } cases[] = {
      {MsgButtons({mbkYes, mbkNo}), {"Т&ак", "Н&і"}},
      {MsgButtons({mbkCancel, mbkOk}), {"О&К", "Від&міна"}},
      {MsgButtons({mbkHelp, mbkClose, mbkDetails}), {"Де&тальніше", "За&крити", "Допомо&га"}},
      {0xE000, {}},
      {uint16_t(0xE000 | MsgButtons({mbkAll})), {"В&сі"}},
      {0x1FFF,
       {"Т&ак", "Н&і", "О&К", "Від&міна", "П&рипинити", "П&овторити", "Про&пустити", "В&сі",
        "Ні &для всіх", "Так для &всіх", "Де&тальніше", "За&крити", "Допомо&га"}},
  };
  for (const auto &c : cases) {
    seam->Shown.clear();
    // MessageDlgEx goes through the seam, so each call must record exactly one message.
    MessageDlgEx(QStringLiteral("x"), mdtInformation, c.set);
    ASSERT_EQ(seam->Shown.size(), 1);
    EXPECT_EQ(captionsOf(seam->Shown.front().Buttons), c.captions) << c.set;
  }
}

// With no caption given, the caption follows the dialog type, and a custom dialog takes the
// application's display name; a given caption wins for any type. In every case "Текст!" is
// finished to "Текст.". The display name is saved and restored so that later tests see the old
// one.
TEST_F(ScriptedSeam, CaptionByTypeUnlessGivenAndTextFinished) {
  // The application's title, not the program file's name.
  QCoreApplication::setApplicationName(QStringLiteral("tovek"));
  const QString title = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Оновлення бази даних"));
  const struct {
    TMsgDialogType type;
    QString caption;
    QString expected;
  } cases[] = {
      {mdtWarning, "", "Увага"},
      {mdtError, "", "Помилка"},
      {mdtInformation, "", "Інформація"},
      {mdtConfirmation, "", "Підтвердження"},
      {mdtCustom, "", "Оновлення бази даних"},
      {mdtError, "Своє", "Своє"},
  };
  for (const auto &c : cases) {
    seam->Shown.clear();
    MessageDlgEx(QStringLiteral("Текст!"), c.type, MsgButtons({mbkOk}), 0, c.caption);
    ASSERT_EQ(seam->Shown.size(), 1);
    EXPECT_EQ(seam->Shown.front().Caption, c.expected);
    EXPECT_EQ(seam->Shown.front().Text, QStringLiteral("Текст."));
  }
  QGuiApplication::setApplicationDisplayName(title);
}

// AskSaveChanges asks a confirmation "Зберегти зміни в [name]?" and returns 6 for Yes, 7 for No,
// and 2 for anything else, including OK and no answer.
TEST_F(ScriptedSeam, AskSaveChangesAnswersYesNoOrCancel) {
  const struct {
    int answer;
    int expected;
  } cases[] = {{mrYes, 6}, {mrNo, 7}, {mrCancel, 2}, {mrOk, 2}, {mrNone, 2}};
  for (const auto &c : cases) {
    seam->Shown.clear();
    // One scripted answer for the one message this call shows.
    seam->Answers = {c.answer};
    EXPECT_EQ(AskSaveChanges(QStringLiteral("Документ")), c.expected);
    ASSERT_EQ(seam->Shown.size(), 1);
    EXPECT_EQ(seam->Shown.front().Text, QStringLiteral("Зберегти зміни в [Документ]?"));
    EXPECT_EQ(seam->Shown.front().DlgType, mdtConfirmation);
  }
}

// Caller-built buttons reach the seam unchanged, hot keys included, and the result is the answered
// button's own value, here 101.
TEST_F(ScriptedSeam, MessageDlgButtonsKeepsCallersButtons) {
  const TMsgBtnInfoArray own = {{0, QStringLiteral("&Вийти"), 'D', 100},
                                {0, QStringLiteral("&Лишитися"), 'K', 101}};
  seam->Answers = {101};
  EXPECT_EQ(MessageDlgButtons(QStringLiteral("Закрити?"), mdtConfirmation, own), 101);
  ASSERT_EQ(seam->Shown.size(), 1);
  EXPECT_EQ(captionsOf(seam->Shown.front().Buttons), captionsOf(own));
  EXPECT_EQ(seam->Shown.front().Buttons[1].HotKey, 'K');
}

// The console interaction opens no window: a Yes/No question answers No and AskSaveChanges answers
// Cancel. It is cleared at the end because the interaction is global.
TEST(ConsoleSeam, QuestionsTakeTheirSafeAnswer) {
  SetUserInteraction(std::make_shared<TConsoleUserInteraction>());
  EXPECT_EQ(MessageDlgEx(QStringLiteral("?"), mdtConfirmation, MsgButtons({mbkYes, mbkNo})), mrNo);
  EXPECT_EQ(AskSaveChanges(QStringLiteral("x")), mrCancel);
  SetUserInteraction(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The window

namespace {

// Mirrors how a button set is read: bits 0 to 12 in ascending order, each appending its table row,
// with higher bits ignored.
TMsgBtnInfoArray buttonsOf(TMsgButtons Set) {
  TMsgBtnInfoArray array;
  for (int bit = 0; bit < 13; ++bit)
    if (Set & (1u << bit))
      array.append(MsgButtonTable[size_t(bit)]);
  return array;
}

// A key as a keyboard in some layout delivers it: Qt key, native virtual key, typed text.
struct Key {
  int qtKey;
  // 0 means the event carries no native key, so the dialog has to match on the typed text or the
  // Qt key instead.
  quint32 native;
  const char *text;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
};

// The event goes straight to Target with scan code and native modifiers 0, skipping focus routing
// and shortcut handling.
void press(QWidget *Target, const Key &K) {
  QKeyEvent event(QEvent::KeyPress, K.qtKey, K.mods, 0, K.native, 0, QString::fromUtf8(K.text));
  QApplication::sendEvent(Target, &event);
}

} // namespace

// A hot letter matches through the native virtual key or keysym, so a Cyrillic layout still hits
// the Latin letter of the caption. Without a native key, the Cyrillic text or the Latin Qt key
// decides. Shift and Alt are ignored, and Ctrl blocks. When OK and Close share R, OK wins; Close
// alone answers mrNo, Details answers mrOk, and Help answers nothing.
TEST(TfrmMessageDlg, HotLettersWorkInLatinAndCyrillicLayouts) {
  const TMsgButtons yesNoCancel = MsgButtons({mbkYes, mbkNo, mbkCancel});
  const struct {
    const char *what;
    TMsgButtons set;
    Key key;
    int expected; // -1: the dialog stays open
  } cases[] = {
      {"Latin layout, Windows virtual key", yesNoCancel, {Qt::Key_F, 'F', "f"}, mrYes},
      {"Cyrillic layout, Windows virtual key", yesNoCancel, {0x430, 'F', "а"}, mrYes},
      {"Cyrillic і, Windows virtual key", yesNoCancel, {0x456, 'S', "і"}, mrNo},
      {"X11 Latin keysym", yesNoCancel, {Qt::Key_S, 's', "s"}, mrNo},
      {"X11 Cyrillic keysym", yesNoCancel, {0x43c, 0x6cd, "м"}, mrCancel},
      {"no native key: Cyrillic text", yesNoCancel, {0x43c, 0, "м"}, mrCancel},
      {"no native key: upper-case Cyrillic", yesNoCancel, {0x410, 0, "А"}, mrYes},
      {"no native key: Latin Qt key", yesNoCancel, {Qt::Key_V, 0, "v"}, mrCancel},
      {"Shift does not matter", yesNoCancel, {Qt::Key_F, 'F', "F", Qt::ShiftModifier}, mrYes},
      {"Alt does not matter", yesNoCancel, {Qt::Key_F, 'F', "", Qt::AltModifier}, mrYes},
      {"Ctrl blocks", yesNoCancel, {Qt::Key_F, 'F', "", Qt::ControlModifier}, -1},
      {"letter of no button", yesNoCancel, {Qt::Key_Q, 'Q', "q"}, -1},
      {"OK and Close share R: OK decides", MsgButtons({mbkOk, mbkClose}), {0x43a, 'R', "к"}, mrOk},
      {"Close alone on R", MsgButtons({mbkClose}), {Qt::Key_R, 'R', "r"}, mrNo},
      {"Help has no result", MsgButtons({mbkOk, mbkHelp}), {0x433, 'U', "г"}, -1},
      {"Details answers OK", MsgButtons({mbkDetails, mbkCancel}), {0x442, 'N', "т"}, mrOk},
      {"Abort", MsgButtons({mbkAbort, mbkRetry, mbkIgnore}), {0x440, 'H', "р"}, mrAbort},
      {"Retry", MsgButtons({mbkAbort, mbkRetry, mbkIgnore}), {0x43e, 'J', "о"}, mrRetry},
      {"Ignore", MsgButtons({mbkAbort, mbkRetry, mbkIgnore}), {0x43f, 'G', "п"}, mrIgnore},
      {"All", MsgButtons({mbkAll, mbkNoToAll, mbkYesToAll}), {0x441, 'C', "с"}, mrAll},
      {"No to all", MsgButtons({mbkAll, mbkNoToAll, mbkYesToAll}), {0x434, 'L', "д"}, mrNoToAll},
      {"Yes to all", MsgButtons({mbkAll, mbkNoToAll, mbkYesToAll}), {0x432, 'D', "в"}, mrYesToAll},
  };
  for (const auto &c : cases) {
    TfrmMessageDlg dlg(nullptr, QStringLiteral("Питання"), mdtConfirmation, buttonsOf(c.set), 0,
                       QString());
    // Preset to -1 so that a key answering nothing leaves a value that no mr constant has.
    dlg.setResult(-1);
    dlg.show();
    // With buttons present, the key goes to the first button, as it would reach a focused button;
    // otherwise it goes to the dialog.
    press(dlg.ButtonControls().isEmpty() ? static_cast<QWidget *>(&dlg)
                                         : dlg.ButtonControls().front(),
          c.key);
    EXPECT_EQ(dlg.result(), c.expected) << c.what;
    EXPECT_EQ(dlg.isVisible(), c.expected == -1) << c.what;
  }
}

TEST(TfrmMessageDlg, AltHotLettersGoThroughTheKeyboardAsTheUserTypesThem) {
  // Delivered as the keyboard delivers them (the window system's shortcut handling first), to
  // the button that has the focus.
  const struct {
    const char *what;
    TMsgButtons set;
    int qtKey;
    const char *text;
    Qt::KeyboardModifiers mods;
    int expected;
  } cases[] = {
      {"Alt+к: OK and Close share the letter, OK decides", MsgButtons({mbkOk, mbkClose}), 0x41a,
       "к", Qt::AltModifier, mrOk},
      {"Alt+к: Close alone", MsgButtons({mbkYes, mbkClose}), 0x41a, "к", Qt::AltModifier, mrNo},
      {"Alt+а: Yes", MsgButtons({mbkYes, mbkNo}), 0x410, "а", Qt::AltModifier, mrYes},
      {"Alt+f in the Latin layout: Yes", MsgButtons({mbkYes, mbkNo}), Qt::Key_F, "f",
       Qt::AltModifier, mrYes},
      {"к without Alt", MsgButtons({mbkOk, mbkClose}), 0x41a, "к", Qt::NoModifier, mrOk},
  };
  for (const auto &c : cases) {
    TfrmMessageDlg dlg(nullptr, QStringLiteral("Питання"), mdtConfirmation, buttonsOf(c.set), 0,
                       QString());
    dlg.setResult(-1);
    dlg.show();
    // The window is made active and events are processed so that a child gets the focus and the
    // window's shortcuts apply before the key is sent.
    QApplication::setActiveWindow(&dlg);
    QApplication::processEvents();
    // Falls back to the dialog itself when no child has the focus.
    QWidget *focused = dlg.focusWidget() ? dlg.focusWidget() : &dlg;
    QTest::sendKeyEvent(QTest::Press, focused, Qt::Key(c.qtKey), QString::fromUtf8(c.text), c.mods);
    EXPECT_EQ(dlg.result(), c.expected) << c.what;
    EXPECT_FALSE(dlg.isVisible()) << c.what;
  }
}

// Esc answers through Cancel when present; otherwise through the last button with result 7, or
// through OK when OK is the only button. A lone Yes closes with Cancel. With no such button, a
// non-custom dialog stays open, while a custom one always closes with Cancel.
TEST(TfrmMessageDlg, EscAnswersThroughTheEscButtonOrClosesWithCancel) {
  const struct {
    const char *what;
    TMsgButtons set;
    TMsgDialogType type;
    int expected;
  } cases[] = {
      {"Yes No Cancel", MsgButtons({mbkYes, mbkNo, mbkCancel}), mdtConfirmation, mrCancel},
      {"Yes No", MsgButtons({mbkYes, mbkNo}), mdtConfirmation, mrNo},
      {"No and Close: the last with 7", MsgButtons({mbkNo, mbkClose}), mdtWarning, mrNo},
      {"OK only", MsgButtons({mbkOk}), mdtInformation, mrOk},
      {"Yes only", MsgButtons({mbkYes}), mdtConfirmation, mrCancel},
      {"Yes and OK", MsgButtons({mbkYes, mbkOk}), mdtWarning, -1},
      {"no buttons", 0, mdtWarning, -1},
      {"no buttons, custom", 0, mdtCustom, mrCancel},
      {"Yes and OK, custom", MsgButtons({mbkYes, mbkOk}), mdtCustom, mrCancel},
  };
  for (const auto &c : cases) {
    TfrmMessageDlg dlg(nullptr, QStringLiteral("Текст"), c.type, buttonsOf(c.set), 0, QString());
    dlg.setResult(-1);
    dlg.show();
    // Sent to the dialog itself, with no native key and the escape character as text.
    press(&dlg, {Qt::Key_Escape, 0, "\x1b"});
    EXPECT_EQ(dlg.result(), c.expected) << c.what;
  }
}

// Closing from the title bar gives mrCancel even for a set where Esc answers nothing.
TEST(TfrmMessageDlg, TitleBarCloseGivesCancel) {
  TfrmMessageDlg dlg(nullptr, QStringLiteral("Текст"), mdtWarning,
                     buttonsOf(MsgButtons({mbkYes, mbkOk})), 0, QString());
  dlg.show();
  dlg.close();
  EXPECT_EQ(dlg.result(), mrCancel);
}

// Ctrl+C, Ctrl+Insert and Ctrl on the key at the C position all copy the finished text ('!' turned
// into '.') and keep the dialog open. The clipboard is preset so that a missed copy shows as
// "before".
TEST(TfrmMessageDlg, CtrlCCopiesTheMessageAsShown) {
  const Key copyKeys[] = {{Qt::Key_C, 'C', "", Qt::ControlModifier},
                          {Qt::Key_Insert, 0, "", Qt::ControlModifier},
                          {0x441, 'C', "", Qt::ControlModifier}};
  for (const Key &k : copyKeys) {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    TfrmMessageDlg dlg(nullptr, QStringLiteral("Файл не знайдено!"), mdtError,
                       buttonsOf(MsgButtons({mbkOk})), 0, QString());
    dlg.show();
    press(&dlg, k);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Файл не знайдено."));
    EXPECT_TRUE(dlg.isVisible());
  }
  // Shift+Ctrl+C is not the copy key.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  TfrmMessageDlg dlg(nullptr, QStringLiteral("Текст"), mdtError, buttonsOf(MsgButtons({mbkOk})), 0,
                     QString());
  dlg.show();
  press(&dlg, {Qt::Key_C, 'C', "", Qt::ControlModifier | Qt::ShiftModifier});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// Buttons are 75 wide, 8 apart, with 12 on each side, so three buttons give 225 + 16 + 24 = 265.
// They sit at x = 12 + 83·i and 36 above the bottom edge, and the height is the label's height
// plus 78. With an icon, the label starts at 56.
TEST(TfrmMessageDlg, LayoutFollowsTextAndButtonRow) {
  TfrmMessageDlg dlg(nullptr, QStringLiteral("Коротко"), mdtWarning,
                     buttonsOf(MsgButtons({mbkYes, mbkNo, mbkCancel})), 0, QString());
  EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Увага"));
  const QList<QPushButton *> &buttons = dlg.ButtonControls();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_EQ(dlg.width(), 3 * 75 + 2 * 8 + 24);
  EXPECT_EQ(dlg.height(), dlg.lblMessage()->height() + 78);
  const TMsgButtonKind kinds[] = {mbkYes, mbkNo, mbkCancel};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(buttons[i]->geometry(), QRect(12 + 83 * i, dlg.height() - 36, 75, 25));
    EXPECT_EQ(buttons[i]->text(), MsgButtonTable[kinds[i]].Caption);
  }
  EXPECT_EQ(dlg.lblMessage()->text(), QStringLiteral("Коротко."));
  EXPECT_EQ(dlg.lblMessage()->x(), 56);

  // A long line widens the window and centres the row; a custom dialog has no icon column.
  const QString longText(300, QLatin1Char('x'));
  TfrmMessageDlg wide(nullptr, longText, mdtCustom, buttonsOf(MsgButtons({mbkOk})), 0, QString());
  const int textWidth = 0 + 38 + wide.lblMessage()->width();
  EXPECT_EQ(wide.lblMessage()->x(), 12);
  EXPECT_TRUE(wide.imgMain()->isHidden());
  EXPECT_EQ(wide.width(), textWidth);
  EXPECT_EQ(wide.ButtonControls().front()->x(), (textWidth - (75 + 24) + 24) / 2);

  // Line breaks make it taller, not wider.
  TfrmMessageDlg tall(nullptr, QStringLiteral("a\nb\nc\nd"), mdtInformation,
                      buttonsOf(MsgButtons({mbkOk})), 0, QString());
  // Short lines leave the width at the one-button row, 75 + 24 = 99.
  EXPECT_GT(tall.height(), dlg.height());
  EXPECT_EQ(tall.width(), 75 + 24);

  // No buttons: the row is 16 wide.
  TfrmMessageDlg none(nullptr, QString(), mdtCustom, {}, 0, QString());
  EXPECT_TRUE(none.ButtonControls().isEmpty());
  EXPECT_EQ(none.width(), std::max(16, 38 + none.lblMessage()->width()));
}

// A custom message with no caption must be titled with the application's display name. The display
// name is saved first and restored at the end.
TEST(TDialogUserInteraction, ACustomMessageWithoutCaptionShowsTheApplicationTitle) {
  // What a script's PAUSE asks for: type 4, no caption, an OK button.
  QCoreApplication::setApplicationName(QStringLiteral("tovek"));
  const QString title = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Оновлення АБС \"Вир\""));
  SetUserInteraction(std::make_shared<TDialogUserInteraction>());
  QString seenCaption;
  // The zero-delay timer fires only once the modal loop of ShowMessage runs, so the dialog is then
  // the active modal widget; it reads the title and closes the dialog with mrOk.
  QTimer::singleShot(0, [&] {
    if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      seenCaption = dlg->windowTitle();
      dlg->done(mrOk);
    }
  });
  // Held until the end of the test, so it covers the modal call below.
  const TModalFallback fallback(-5);
  TUserMessage pause;
  pause.Text = QStringLiteral("Натисніть OK, щоб продовжити");
  pause.DlgType = mdtCustom;
  pause.Buttons = {MsgButtonTable[mbkOk]};
  EXPECT_EQ(UserInteraction().ShowMessage(pause), mrOk);
  EXPECT_EQ(seenCaption, QStringLiteral("Оновлення АБС \"Вир\""));
  SetUserInteraction(nullptr);
  QGuiApplication::setApplicationDisplayName(title);
}

TEST(TDialogUserInteraction, ShowsTheWindowModallyAndReturnsTheAnswer) {
  SetUserInteraction(std::make_shared<TDialogUserInteraction>());
  QString seenCaption;
  QTimer::singleShot(0, [&] {
    if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      seenCaption = dlg->windowTitle();
      // Cyrillic і on the S key picks No, as in the hot-letter table, so the modal call must
      // return mrNo with the confirmation caption.
      press(dlg, {0x456, 'S', "і"});
    }
  });
  // Never hang on the modal loop.
  const TModalFallback fallback(-5);
  EXPECT_EQ(MessageDlgEx(QStringLiteral("Видалити?"), mdtConfirmation, MsgButtons({mbkYes, mbkNo})),
            mrNo);
  EXPECT_EQ(seenCaption, QStringLiteral("Підтвердження"));
  SetUserInteraction(nullptr);
}
