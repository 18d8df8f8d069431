// The system's message dialog: Ukrainian button captions from one fixed table, captions by
// the kind of message, and a text that always ends as a sentence. Every call goes through the
// user-interaction seam, which shows the window, prints to the console or answers for a test.
#pragma once

#include "shared/lib/uUserInteraction.h"

#include <QString>
#include <array>
#include <cstdint>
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

// Default caption of a dialog type (the application's title for mdtCustom).
QString MsgDialogCaption(TMsgDialogType DlgType);

uint16_t MessageDlgEx(const QString &Msg, TMsgDialogType DlgType, TMsgButtons Buttons,
                      int HelpCtx = 0, const QString &Caption = QString());
uint16_t MessageDlgButtons(const QString &Msg, TMsgDialogType DlgType,
                           const TMsgBtnInfoArray &Buttons, int HelpCtx = 0,
                           const QString &Caption = QString());
uint16_t ShowMessageDlg(const QString &Msg, TMsgDialogType DlgType,
                        const TMsgBtnInfoArray &Buttons, int HelpCtx = 0,
                        const QString &Caption = QString());
// "Зберегти зміни в [Name]?" with Yes, No and Cancel: 6, 7 or 2.
uint16_t AskSaveChanges(const QString &Name);
// Removes trailing ".", "!", "?" and blanks and closes with "?" when one of them was "?",
// else with ".".
QString FinishSentence(const QString &S);
