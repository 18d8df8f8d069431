// The one process-wide progress controller: drives a total and a detail bar with their labels
// (a title and a per-cent or free text shortened to the bar's width) and asks before a cancel.
#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;
class QLabel;
class QProgressBar;

// A button's own click handler: one per button, set, read and replaced as a whole, as the
// class library's OnClick (the controller puts its own in place of it while it runs).
using TNotifyEvent = std::function<void()>;
void SetOnClick(QAbstractButton *Button, TNotifyEvent Handler);
TNotifyEvent OnClick(QAbstractButton *Button);

class TProgressControler {
public:
  TProgressControler(QProgressBar *TotalBar, QProgressBar *DetailBar, QLabel *TotalLabel,
                     const QString &DetailTitle, const QString &TotalTitle,
                     QAbstractButton *CancelButton, QLabel *DetailLabel);
  ~TProgressControler();
  TProgressControler(const TProgressControler &) = delete;
  TProgressControler &operator=(const TProgressControler &) = delete;

  // Bar 0 is the total bar, bar 1 the detail bar; other numbers do nothing.
  void SetProgress(int Bar, int Min, int Max, int Position);
  void SetPosition(int Bar, int Position);
  void SetText(int Bar, const QString &Text, int Position);
  void SetTitle(int Bar, const QString &Title);

  // The line a label shows for Text: "title: text" (or the text alone), shortened while it
  // and "..." are wider than Width in Font; a shortened or trimmed line ends in "...".
  static QString FitText(const QString &Title, const QString &Text, const QFont &Font, int Width);

  QPointer<QProgressBar> TotalBar, DetailBar;
  QPointer<QLabel> TotalLabel, DetailLabel;
  QString TotalTitle, DetailTitle;
  QPointer<QAbstractButton> CancelButton;
  // The button's own handler, given back when the controller goes.
  TNotifyEvent SavedOnClick;
  bool Cancelled = false;

private:
  void ShowText(int Bar, const QString &Text);
  void CancelClick();
  // The text each label was last given whole, fitted again whenever its bar's width changes: a
  // text set while the bar was hidden (the wizard's details closed) was fitted to the hidden
  // bar's width and would stay cut short once it is shown.
  QString FullText[2];
  QPointer<QObject> Refitters[2];
};

// The controller now in force, or nullptr.
TProgressControler *ProgressControler();
// Frees any previous controller and starts one over these controls.
void InitProgressControler(QProgressBar *TotalBar, QProgressBar *DetailBar, QLabel *TotalLabel,
                           const QString &DetailTitle, const QString &TotalTitle,
                           QAbstractButton *CancelButton, QLabel *DetailLabel);
void DoneProgressControler();

// Without a controller these do nothing.
void SetTotalProgress(int Min, int Max, int Position);
void SetDetailProgress(int Min, int Max, int Position);
void SetTotalPosition(int Position);
void SetDetailPosition(int Position);
void SetTotalText(const QString &Text, int Position);
void SetDetailText(const QString &Text, int Position);
void SetTotalTitle(const QString &Title);
void SetDetailTitle(const QString &Title);
