// The system's message dialog: Ukrainian button captions from one fixed table, captions by
// the kind of message, and a text that always ends as a sentence. Every call goes through the
// user-interaction seam, which shows the window, prints to the console or answers for a test.
#pragma once

#include "shared/lib/uUserInteraction.h"

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>

enum TMsgButtonKind : uint8_t {
  mbkYes,
  mbkNo,
  mbkOk,
  mbkCancel,
  mbkAbort,
  mbkRetry,
  mbkIgnore,
  mbkAll,
  mbkNoToAll,
  mbkYesToAll,
  mbkDetails,
  mbkClose,
  mbkHelp
};

// A set of button kinds: bit i selects row i of the table (bits 13 to 15 are ignored).
using TMsgButtons = uint16_t;
constexpr TMsgButtons MsgButtons(std::initializer_list<TMsgButtonKind> Kinds) {
  TMsgButtons set = 0;
  for (TMsgButtonKind k : Kinds)
    set = static_cast<TMsgButtons>(set | (1u << k));
  return set;
}

// The thirteen buttons, indexed by TMsgButtonKind.
extern const std::array<TMsgButtonInfo, 13> MsgButtonTable;

uint16_t MessageDlgEx(const QString &Msg, TMsgDialogType DlgType, TMsgButtons Buttons,
                      int HelpCtx = 0, const QString &Caption = QString());
uint16_t MessageDlgButtons(const QString &Msg, TMsgDialogType DlgType,
                           const TMsgBtnInfoArray &Buttons, int HelpCtx = 0,
                           const QString &Caption = QString());
uint16_t ShowMessageDlg(const QString &Msg, TMsgDialogType DlgType, const TMsgBtnInfoArray &Buttons,
                        int HelpCtx = 0, const QString &Caption = QString());
// "Зберегти зміни в [Name]?" with Yes, No and Cancel: 6, 7 or 2.
uint16_t AskSaveChanges(const QString &Name);
// Removes trailing ".", "!", "?" and blanks and closes with "?" when one of them was "?",
// else with ".".
QString FinishSentence(const QString &S);

class QKeyEvent;
class QLabel;
class QPushButton;

// The virtual-key code (the Latin letter key, 'A'..'Z') that a key event stands for, whatever
// keyboard layout typed it, so that hot letters work in every layout. The native virtual key
// decides when it names a letter key: a Windows-style code 'A'..'Z', an X11 Latin keysym
// 'a'..'z', or an X11 Cyrillic keysym (mapped back to its key through the Ukrainian/Russian
// layout). When the platform gives no native key (offscreen, some input methods) the Qt key
// and then the typed letter decide, Cyrillic letters again through the layout table.
// 0 when the event is not a letter key.
uint16_t HotKeyOfEvent(const QKeyEvent &Event);
// The Latin letter key that carries a Cyrillic letter on the Ukrainian (or Russian) layout;
// 0 for anything else.
uint16_t LatinKeyOfCyrillic(QChar Letter);

// The message dialog window: icon by type, the finished sentence, a row of buttons from the
// array, Esc and hot-letter handling, Ctrl+C copying the message. Stays above other windows.
// The result of exec() is the modal result (2 when closed through the title bar).
class TfrmMessageDlg : public QDialog {
  Q_OBJECT

public:
  TfrmMessageDlg(QWidget *Owner, const QString &Msg, TMsgDialogType DlgType,
                 const TMsgBtnInfoArray &Buttons, int HelpCtx, const QString &Caption);

  TMsgDialogType DlgType() const { return FDlgType; }
  QLabel *lblMessage() const { return FLabel; }
  QLabel *imgMain() const { return FIcon; }
  const QList<QPushButton *> &ButtonControls() const { return FButtons; }
  // The button that answers Esc, or nullptr.
  QPushButton *EscButton() const { return FEscButton; }

protected:
  void keyPressEvent(QKeyEvent *Event) override;
  void reject() override; // title bar close: result 2

private:
  void SetDialogType(TMsgDialogType DlgType);
  void SetMessage(const QString &Msg);
  void CreateButtons();
  // A button's width: 75 pixels, or what its caption needs in Font.
  static int ButtonWidth(const QString &Caption, const QFont &Font);
  void ChooseEscButton();
  void PressButtons(uint16_t HotKey);

  TMsgDialogType FDlgType = mdtWarning;
  TMsgBtnInfoArray FInfo;
  QLabel *FLabel = nullptr;
  QLabel *FIcon = nullptr;
  QList<QPushButton *> FButtons;
  QPushButton *FEscButton = nullptr;
  int FIconWidth = 0;
  // Room kept for the window's frame when the text is fitted to the screen.
  static constexpr int FrameAllowance = 16;
};

// Runs work on the user's settings store. A store that cannot be read or written (a damaged
// file) is treated as a missing one: nothing is restored or stored, the user is warned (unless
// Warn is false: a closing window that warned on opening) and False returned.
bool WithSettingsStore(const std::function<void()> &Work, bool Warn = true);
