// The memo message box: a long text in a scrollable read-only memo with an Ok button. The
// error dialog builds on it; ShowMessageMemo goes through the user-interaction seam.
#pragma once

#include <QDialog>

class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

class TfrmMessageMemo : public QDialog {
  Q_OBJECT

public:
  explicit TfrmMessageMemo(QWidget *Owner = nullptr);

  QPlainTextEdit *memDetail = nullptr;
  QWidget *pnlBottom = nullptr;
  QPushButton *btnOk = nullptr;

  void btnOkClick();
  // Ctrl+A selects the whole text of the memo that has the focus (the sender when it is a
  // memo, else memDetail); True when the key was taken.
  bool memErrorKeyDown(QObject *Sender, int Key, Qt::KeyboardModifiers Shift);

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  // Descendants extend the window: the whole form, and the footer's row of controls.
  QVBoxLayout *FFormLayout = nullptr;
  QHBoxLayout *FFooterLayout = nullptr;
  // Routes a memo's keys through memErrorKeyDown.
  void WatchMemo(QPlainTextEdit *Memo);
};

// Shows the text in the memo box (through the seam: a window, the console or a test).
void ShowMessageMemo(const QString &Caption, const QString &Text);
// Builds, shows modally and frees the window itself (what the window seam does).
void ExecMessageMemo(const QString &Caption, const QString &Text);
