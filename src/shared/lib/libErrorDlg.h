// The error window for a short message with a long technical detail: the message in a memo,
// the detail behind "Детальніше", and a switch that ends the program on Ok.
#pragma once

#include "shared/lib/libMessageMemo.h"

#include <functional>

class QCheckBox;

class TfrmErrorDlg : public TfrmMessageMemo {
  Q_OBJECT

public:
  explicit TfrmErrorDlg(QWidget *Owner = nullptr);

  QPushButton *btnDetail = nullptr;
  QCheckBox *cbTerminate = nullptr;
  QPlainTextEdit *memErrorDetail = nullptr;

  // Fills the window as ShowErrorDlg does.
  void SetError(const QString &Caption, const QString &Msg, const QString &Detail);
  void btnDetailClick();
  // True once Ok was pressed with "Припинити роботу" checked.
  bool TerminateRequested() const { return FTerminate; }

protected:
  void keyPressEvent(QKeyEvent *Event) override;

private:
  bool FTerminate = false;
};

// Shows the error through the user-interaction seam; when the user asks to end the program the
// terminate handler runs (by default: the application quits once control is back in its main
// loop).
void ShowErrorDlg(const QString &Caption, const QString &Msg, const QString &Detail,
                  int HelpCtx = 0);
// Builds, shows modally and frees the window; True when termination was asked.
bool ExecErrorDlg(const QString &Caption, const QString &Msg, const QString &Detail);
// Replaces what ending the program does (tests record it); nullptr restores the default.
void SetTerminateHandler(std::function<void()> Handler);
