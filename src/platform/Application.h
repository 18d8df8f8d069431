// The application object of a window program: Qt's application with the class library's
// default handler. An exception that leaves an event handler (a click, a key, a timer, a queued
// call) never crosses Qt's event loop: it is handed to the installed exception handler and the
// event counts as handled, so the window that raised it stays open and usable. The object also
// loads Qt's own Ukrainian texts (file dialogs, context menus of edits), since every text a user
// of this system sees is Ukrainian.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

class TApplication : public QApplication {
  Q_OBJECT

public:
  // Shows (or records) an exception that reached the application; it must not throw.
  using TExceptionHandler = std::function<void(std::exception_ptr)>;

  TApplication(int &argc, char **argv);
  ~TApplication() override;

  bool notify(QObject *Receiver, QEvent *Event) override;

  // Hands the exception to the installed handler; without one its message goes to standard
  // error. A handler that throws in turn is reported the same way, never rethrown.
  void HandleException(std::exception_ptr E);

  // The handler of every TApplication (nullptr: standard error only); returns the one before.
  static TExceptionHandler SetExceptionHandler(TExceptionHandler Handler);
  // Whether Qt's Ukrainian texts were found and installed.
  bool QtTranslationLoaded() const { return FQtTranslationLoaded; }

private:
  bool FQtTranslationLoaded = false;
};

// The running application object, or nullptr when the program made a plain QApplication.
TApplication *Application();
