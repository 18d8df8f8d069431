/*
 * Builds the message dialog and routes it. MessageDlgEx turns a set of button bits into rows of
 * the fixed button table. ShowMessageDlg packs the finished sentence, type, buttons and caption
 * into a TUserMessage for the user-interaction seam and returns the seam's answer as the result.
 * TfrmMessageDlg is the window; its constructor must set the type before the message, and create
 * the buttons before choosing the Esc one. Hot letters are matched by letter key through
 * HotKeyOfEvent, so a Cyrillic layout presses the same button as the Latin one. WithSettingsStore
 * turns a settings-store exception into a warning and False.
 */
#include "shared/lib/libDialogs.h"

#include "platform/Registry.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

// Rows follow TMsgButtonKind order, so bit i of a TMsgButtons set picks row i. The Details row
// answers mrOk and the Close row mrNo, so the caller gets the same result as for OK or No. The
// Help row answers mrNone, and its button leaves the window open.
const std::array<TMsgButtonInfo, 13> MsgButtonTable = {{
    {0, QStringLiteral("Т&ак"), 0x46, mrYes},
    {0, QStringLiteral("Н&і"), 0x53, mrNo},
    {0, QStringLiteral("О&К"), 0x52, mrOk},
    {0, QStringLiteral("Від&міна"), 0x56, mrCancel},
    {0, QStringLiteral("П&рипинити"), 0x48, mrAbort},
    {0, QStringLiteral("П&овторити"), 0x4A, mrRetry},
    {0, QStringLiteral("Про&пустити"), 0x47, mrIgnore},
    {0, QStringLiteral("В&сі"), 0x43, mrAll},
    {0, QStringLiteral("Ні &для всіх"), 0x4C, mrNoToAll},
    {0, QStringLiteral("Так для &всіх"), 0x44, mrYesToAll},
    {0, QStringLiteral("Де&тальніше"), 0x4E, mrOk},
    {0, QStringLiteral("За&крити"), 0x52, mrNo},
    {0, QStringLiteral("Допомо&га"), 0x55, mrNone},
}};

// Only bits 0 to 12 are walked, so buttons always come out in table order whatever order
// MsgButtons was given. For example, MsgButtons({mbkCancel, mbkYes}) is bits 3 and 0, value 9, and
// shows Yes then Cancel. An empty set gives a dialog with no buttons.
uint16_t MessageDlgEx(const QString &Msg, TMsgDialogType DlgType, TMsgButtons Buttons, int HelpCtx,
                      const QString &Caption) {
  TMsgBtnInfoArray array;
  for (size_t bit = 0; bit < MsgButtonTable.size(); ++bit)
    if (Buttons & (1u << bit))
      array.append(MsgButtonTable[bit]);
  return ShowMessageDlg(Msg, DlgType, array, HelpCtx, Caption);
}

// Takes a caller-built array as it stands, for captions, keys or results that the fixed table
// lacks.
uint16_t MessageDlgButtons(const QString &Msg, TMsgDialogType DlgType,
                           const TMsgBtnInfoArray &Buttons, int HelpCtx, const QString &Caption) {
  return ShowMessageDlg(Msg, DlgType, Buttons, HelpCtx, Caption);
}

uint16_t ShowMessageDlg(const QString &Msg, TMsgDialogType DlgType, const TMsgBtnInfoArray &Buttons,
                        int /*HelpCtx: accepted, not used*/, const QString &Caption) {
  TUserMessage message;
  message.Text = FinishSentence(Msg);
  message.DlgType = DlgType;
  message.Buttons = Buttons;
  message.Caption = Caption.isEmpty() ? MsgDialogCaption(DlgType) : Caption;
  return static_cast<uint16_t>(UserInteraction().ShowMessage(message));
}

uint16_t AskSaveChanges(const QString &Name) {
  const uint16_t answer = MessageDlgEx(QStringLiteral("Зберегти зміни в [%1]?").arg(Name),
                                       mdtConfirmation, MsgButtons({mbkYes, mbkNo, mbkCancel}));
  // Any answer but Yes or No becomes Cancel, so the caller gets only 6, 7 or 2 even when the seam
  // or a closed window returns something else.
  return (answer == mrYes || answer == mrNo) ? answer : uint16_t(mrCancel);
}

// Strips trailing '.', '!', '?' and blanks one at a time and remembers whether any was '?'. So
// "Saved!! " becomes "Saved.", "Why? ." becomes "Why?", and an empty or all-punctuation text
// becomes "." or "?" alone.
QString FinishSentence(const QString &S) {
  QString text = S;
  bool question = false;
  while (!text.isEmpty()) {
    const QChar last = text.back();
    if (last != QLatin1Char('.') && last != QLatin1Char('!') && last != QLatin1Char('?') &&
        last != QLatin1Char(' '))
      break;
    question = question || last == QLatin1Char('?');
    text.chop(1);
  }
  return text + (question ? QLatin1Char('?') : QLatin1Char('.'));
}

// ---------------------------------------------------------------------------------------------
// The window

namespace {

// Ukrainian layout (with the Russian letters that sit on other keys) by Latin key.
struct LayoutKey {
  char16_t Cyrillic;
  uint16_t Key;
};
// Looked up by the lowercase letter, and the first match wins. Letters that share a key (і and ы,
// ї and ъ, є and э) each have their own row with the same key value.
constexpr LayoutKey cyrillicKeys[] = {
    {u'й', 'Q'},  {u'ц', 'W'},  {u'у', 'E'},  {u'к', 'R'},  {u'е', 'T'},  {u'н', 'Y'},
    {u'г', 'U'},  {u'ш', 'I'},  {u'щ', 'O'},  {u'з', 'P'},  {u'ф', 'A'},  {u'і', 'S'},
    {u'ы', 'S'},  {u'в', 'D'},  {u'а', 'F'},  {u'п', 'G'},  {u'р', 'H'},  {u'о', 'J'},
    {u'л', 'K'},  {u'д', 'L'},  {u'я', 'Z'},  {u'ч', 'X'},  {u'с', 'C'},  {u'м', 'V'},
    {u'и', 'B'},  {u'т', 'N'},  {u'ь', 'M'},  {u'х', 0xDB}, {u'ї', 0xDD}, {u'ъ', 0xDD},
    {u'ж', 0xBA}, {u'є', 0xDE}, {u'э', 0xDE}, {u'б', 0xBC}, {u'ю', 0xBE}, {u'ґ', 0xDC},
    {u'ё', 0xC0},
};

// X11 keysyms of the Cyrillic letters; the event's text then holds the letter itself, which
// the layout table maps back to its key.
bool isCyrillicKeysym(quint32 Sym) { return Sym >= 0x6a0 && Sym <= 0x6ff; }

// Upper-cases and keeps only A to Z: 'q' gives 'Q', while a Cyrillic letter stays outside that
// range and gives 0, leaving it to the layout table.
uint16_t keyOfLatin(QChar Letter) {
  const char16_t c = Letter.toUpper().unicode();
  return (c >= u'A' && c <= u'Z') ? uint16_t(c) : 0;
}

} // namespace

// Lower-cases first, so 'Й' finds the row of 'й' and gives 'Q'; a character not in the table gives
// 0.
uint16_t LatinKeyOfCyrillic(QChar Letter) {
  const QChar lower = Letter.toLower();
  for (const LayoutKey &k : cyrillicKeys)
    if (lower.unicode() == k.Cyrillic)
      return k.Key;
  return 0;
}

// Tries the sources in a fixed order. First the native key when it is a Latin letter code, with
// lower case folded to 'A'..'Z'. Then a Cyrillic keysym through the typed text. Only when there is
// no native key at all do the Qt key and then the typed text decide.
uint16_t HotKeyOfEvent(const QKeyEvent &Event) {
  const quint32 native = Event.nativeVirtualKey();
  if (native >= 'A' && native <= 'Z')
    return uint16_t(native);
  if (native >= 'a' && native <= 'z')
    return uint16_t(native - 'a' + 'A');
  const QString text = Event.text();
  if (isCyrillicKeysym(native) && !text.isEmpty())
    return LatinKeyOfCyrillic(text.front());
  // A native key that is neither a letter nor a Cyrillic keysym (or a Cyrillic keysym with no
  // text) means no hot letter, so the text is not consulted.
  if (native != 0)
    return 0;
  // Qt's key codes for A to Z equal the uppercase ASCII letters, so the value is returned as it
  // is.
  if (Event.key() >= Qt::Key_A && Event.key() <= Qt::Key_Z)
    return uint16_t(Event.key());
  if (text.isEmpty())
    return 0;
  if (const uint16_t latin = keyOfLatin(text.front()))
    return latin;
  return LatinKeyOfCyrillic(text.front());
}

TfrmMessageDlg::TfrmMessageDlg(QWidget *Owner, const QString &Msg, TMsgDialogType DlgType,
                               const TMsgBtnInfoArray &Buttons, int /*HelpCtx: not used*/,
                               const QString &Caption)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      FInfo(Buttons) {
  setObjectName(QStringLiteral("frmMessageDlg"));
  FIcon = new QLabel(this);
  FIcon->setObjectName(QStringLiteral("imgMain"));
  FIcon->setGeometry(16, 16, 32, 32);
  FLabel = new QLabel(this);
  FLabel->setObjectName(QStringLiteral("lblMessage"));
  FLabel->setTextFormat(Qt::PlainText);
  FLabel->setWordWrap(false);
  // A fixed pixel size, so the label's metrics, and with them the window size, do not follow the
  // application font.
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(13);
  FLabel->setFont(font);
  // The text starts right of the 32-pixel icon placed at 16: 16 + 32 + 8 gap = 56.
  FLabel->move(56, 16);

  // Order matters here. SetDialogType sets FDlgType, which SetMessage reads for the icon column;
  // CreateButtons needs the label's final size; ChooseEscButton indexes the FButtons that
  // CreateButtons built.
  SetDialogType(DlgType);
  setWindowTitle(Caption.isEmpty() ? MsgDialogCaption(DlgType) : Caption);
  SetMessage(Msg);
  CreateButtons();
  ChooseEscButton();
}

void TfrmMessageDlg::SetDialogType(TMsgDialogType DlgType) {
  FDlgType = DlgType;
  QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxWarning;
  switch (DlgType) {
  case mdtWarning:
    break;
  case mdtError:
    pixmap = QStyle::SP_MessageBoxCritical;
    break;
  case mdtInformation:
    pixmap = QStyle::SP_MessageBoxInformation;
    break;
  case mdtConfirmation:
    pixmap = QStyle::SP_MessageBoxQuestion;
    break;
  case mdtCustom:
    FIcon->clear();
    FIcon->hide();
    return;
  }
  FIcon->setPixmap(style()->standardIcon(pixmap).pixmap(32, 32));
}

void TfrmMessageDlg::SetMessage(const QString &Msg) {
  FLabel->setText(FinishSentence(Msg));
  // With word wrap off, the label takes the width of its longest line.
  FLabel->adjustSize();
  // Icon column for types with an icon; a custom dialog starts its text near the edge.
  FIconWidth = FDlgType == mdtCustom ? 0 : 32;
  if (FDlgType == mdtCustom)
    FLabel->move(12, FLabel->y());
  // A line wider than the screen leaves room for the window's frame: it wraps instead.
  const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!shown)
    return;
  // For example, a 1920-pixel-wide available area with an icon gives 1920 - 32 - 38 - 32 = 1818. A
  // longer line wraps at 1818, and the label gets the height the wrapped text needs. A
  // non-positive width, or no screen at all, leaves the text unwrapped.
  const int widest = shown->availableGeometry().width() - FIconWidth - 38 - 2 * FrameAllowance;
  if (FLabel->width() > widest && widest > 0) {
    FLabel->setWordWrap(true);
    FLabel->setFixedWidth(widest);
    FLabel->setFixedHeight(FLabel->heightForWidth(widest));
  }
}

int TfrmMessageDlg::ButtonWidth(const QString &Caption, const QFont &Font) {
  // The designed 75 pixels, wider when a large font needs it.
  QString shown = Caption;
  shown.remove(QLatin1Char('&'));
  // The '&' is drawn as an underline, not a character, so it is not measured. 16 pixels pad the
  // text, so a short caption such as "О&К" stays at 75.
  return std::max(75, QFontMetrics(Font).horizontalAdvance(shown) + 16);
}

void TfrmMessageDlg::CreateButtons() {
  // Buttons use a 6-point copy of the window font; their height is at least 25 and grows with that
  // font.
  QFont font = this->font();
  font.setPointSize(6);
  const int buttonHeight = std::max(25, QFontMetrics(font).height() + 10);
  // For example, a 16-pixel label with 25-pixel buttons gives 16 + 53 + 25 = 94.
  const int clientHeight = FLabel->height() + 53 + buttonHeight;
  // The row needs 24 pixels of margins plus 8 between buttons: three 75-pixel buttons give 24 + 16
  // + 225 = 265.
  int rowWidth = 24 + std::max<int>(0, int(FInfo.size()) - 1) * 8;
  for (const TMsgButtonInfo &info : FInfo)
    rowWidth += ButtonWidth(info.Caption, font);
  const int textWidth = FIconWidth + 38 + FLabel->width();
  int clientWidth = rowWidth;
  int left = 12;
  // A wider text widens the window and centres the row. With textWidth 370 and rowWidth 265, left
  // = (370 - 265 + 24) / 2 = 64, that is half of the 105 pixels of slack plus the 12-pixel margin.
  if (textWidth > rowWidth) {
    clientWidth = textWidth;
    left = (clientWidth - rowWidth + 24) / 2;
  }
  setFixedSize(clientWidth, clientHeight);

  for (const TMsgButtonInfo &info : FInfo) {
    auto *button = new QPushButton(info.Caption, this);
    // Hot letters are the dialog's own (any layout, Alt or not); the button's mnemonic shortcut
    // would make two buttons sharing a letter ambiguous, and then Alt+letter would only move
    // the focus. The caption still shows the underlined letter.
    button->setShortcut(QKeySequence());
    button->setFont(font);
    const int width = ButtonWidth(info.Caption, font);
    // Buttons sit 11 pixels above the bottom edge and 8 pixels apart.
    button->setGeometry(left, clientHeight - 11 - buttonHeight, width, buttonHeight);
    button->setProperty("HotKey", int(info.HotKey));
    const int result = info.ModalResult;
    // A button whose result is mrNone does nothing when clicked; any other closes the dialog with
    // its result.
    connect(button, &QPushButton::clicked, this, [this, result] {
      if (result != mrNone)
        done(result);
    });
    FButtons.append(button);
    left += width + 8;
  }
  // The first button starts with the focus; with no buttons nothing is focused.
  if (!FButtons.isEmpty())
    FButtons.front()->setFocus();
}

// Priority is the first Cancel button, else the last No button, else a lone OK button. So
// Yes/No/Cancel gives Cancel, Yes/No gives No, and OK with Help gives none. FButtons[i] was
// created from FInfo[i], so the indexes match.
void TfrmMessageDlg::ChooseEscButton() {
  for (int i = 0; i < FInfo.size() && !FEscButton; ++i)
    if (FInfo[i].ModalResult == mrCancel)
      FEscButton = FButtons[i];
  for (int i = int(FInfo.size()) - 1; i >= 0 && !FEscButton; --i)
    if (FInfo[i].ModalResult == mrNo)
      FEscButton = FButtons[i];
  if (!FEscButton && FInfo.size() == 1 && FInfo.front().ModalResult == mrOk)
    FEscButton = FButtons.front();
}

// When the earliest match answers mrNone, nothing happens even if a later match has a result. OK
// and Close carry the same key value in the table, so with both shown that key gives OK's mrOk.
void TfrmMessageDlg::PressButtons(uint16_t HotKey) {
  // Later buttons first: when two share a key, the earlier-created one is pressed last and
  // its result stands.
  bool pressed = false;
  int result = mrNone;
  for (int i = int(FInfo.size()) - 1; i >= 0; --i)
    if (FInfo[i].HotKey == HotKey) {
      pressed = true;
      result = FInfo[i].ModalResult;
    }
  if (pressed && result != mrNone)
    done(result);
}

void TfrmMessageDlg::keyPressEvent(QKeyEvent *Event) {
  // Only Shift, Ctrl and Alt count; keypad and other modifiers are masked off before comparing.
  const Qt::KeyboardModifiers mods =
      Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  // Without an Esc button, only a custom or single-button dialog closes with mrCancel. Otherwise
  // Esc is taken and does nothing, since it never reaches QDialog's own Esc handling.
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    if (FEscButton)
      FEscButton->click();
    else if (FDlgType == mdtCustom || FButtons.size() == 1)
      done(mrCancel);
    return;
  }
  // Ctrl alone with C, with Insert, or with the key that carries C in any layout (Cyrillic 'с'
  // maps to it) copies the shown message, which is the finished sentence.
  if (mods == Qt::ControlModifier && (Event->key() == Qt::Key_C || Event->key() == Qt::Key_Insert ||
                                      HotKeyOfEvent(*Event) == 'C')) {
    QGuiApplication::clipboard()->setText(FLabel->text());
    Event->accept();
    return;
  }
  // Hot letters answer with no modifier, Shift or Alt, but never with Ctrl. The event is taken
  // only when some button has the key; unmatched keys go on to QDialog.
  if (!(mods & Qt::ControlModifier)) {
    if (const uint16_t key = HotKeyOfEvent(*Event)) {
      for (const TMsgButtonInfo &info : FInfo)
        if (info.HotKey == key) {
          Event->accept();
          PressButtons(key);
          return;
        }
    }
  }
  QDialog::keyPressEvent(Event);
}

// Every route to reject, the title-bar close among them, ends with mrCancel (2).
void TfrmMessageDlg::reject() { done(mrCancel); }

// Only ERegistryException is caught; any other exception passes to the caller. The warning adds
// the exception's own message on a new line.
bool WithSettingsStore(const std::function<void()> &Work, bool Warn) {
  try {
    Work();
    return true;
  } catch (const ERegistryException &e) {
    // The window works on with its designed settings; the damaged file is left as it is for
    // the user (or support) to repair, never overwritten.
    if (Warn)
      MessageDlgEx(QStringLiteral("Налаштування вікна не прочитано і не буде збережено: файл "
                                  "налаштувань користувача пошкоджено.\r\n%1")
                       .arg(e.Message()),
                   mdtWarning, MsgButtons({mbkOk}));
    return false;
  }
}
