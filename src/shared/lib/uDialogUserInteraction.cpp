/*
 * Each seam call opens one modal window of the shared library, blocks until the user closes it,
 * and passes its result back unchanged.
 */
#include "shared/lib/uDialogUserInteraction.h"

#include "shared/lib/libDialogs.h"
#include "shared/lib/libErrorDlg.h"
#include "shared/lib/libMessageMemo.h"

int TDialogUserInteraction::ShowMessage(const TUserMessage &Message) {
  TfrmMessageDlg dialog(nullptr, Message.Text, Message.DlgType, Message.Buttons, 0,
                        Message.Caption);
  // The code exec returns is taken as the modal result of the answer.
  return dialog.exec();
}

void TDialogUserInteraction::ShowText(const QString &Caption, const QString &Text) {
  ExecMessageMemo(Caption, Text);
}

bool TDialogUserInteraction::ShowErrorDetail(const QString &Caption, const QString &Msg,
                                             const QString &Detail) {
  return ExecErrorDlg(Caption, Msg, Detail);
}
