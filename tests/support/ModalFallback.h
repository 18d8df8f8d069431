// A way out of a modal loop for window tests: a window that does not do what the test expects
// must not hold the test (and the whole run) in its modal loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QTimer>
#include <optional>

// While it lives, ends the modal dialog still open after Milliseconds: with Result, or rejected
// (the dialog's own reject) when none is given. Stops with the scope, so that it never reaches
// a later test's window.
class TModalFallback {
public:
  explicit TModalFallback(std::optional<int> Result = std::nullopt, int Milliseconds = 5000) {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, [Result] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      if (Result)
        dialog->done(*Result);
      else
        dialog->reject();
    });
    FTimer.start(Milliseconds);
  }
  TModalFallback(const TModalFallback &) = delete;
  TModalFallback &operator=(const TModalFallback &) = delete;

private:
  QTimer FTimer;
};
