// The window implementation of the user-interaction seam, which the window program installs:
// messages and questions in the message dialog, long texts in the memo box, errors with a
// detail in the error dialog.
#pragma once

#include "shared/lib/uUserInteraction.h"

class TDialogUserInteraction : public IUserInteraction {
public:
  int ShowMessage(const TUserMessage &Message) override;
  void ShowText(const QString &Caption, const QString &Text) override;
  bool ShowErrorDetail(const QString &Caption, const QString &Msg, const QString &Detail) override;
  bool CanShowWindows() const override { return true; }
};
