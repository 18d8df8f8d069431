// The application's default handler: an exception thrown from a button's click, a key handler,
// a timer or a queued call, inside or outside a modal loop, is shown in the error dialog (a
// silent abort shows nothing), and the window that raised it stays open and keeps working.
#include "doa/OracleDataSet.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "shared/lib/libErrorDlg.h"
#include "shared/lib/uAppExceptionHandler.h"
#include "shared/lib/uDialogUserInteraction.h"
#include "shared/lib/uUserInteraction.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Records the errors as the error dialog would get them.
class TRecordingInteraction : public TScriptedUserInteraction {
public:
  struct TError {
    QString Caption, Msg, Detail;
  };
  QList<TError> Errors;
  // Records every call in order and answers false each time, so each test can count and inspect
  // the errors shown.
  bool ShowErrorDetail(const QString &Caption, const QString &Msg, const QString &Detail) override {
    Errors.append({Caption, Msg, Detail});
    return false;
  }
};

// A window whose button and keys run whatever the case throws.
class TThrowingWindow : public QDialog {
public:
  // Runs is counted before Throw, so it records every attempt even when the throw cuts the handler
  // short.
  TThrowingWindow() {
    Button = new QPushButton(QStringLiteral("Виконати"), this);
    Button->setGeometry(10, 10, 100, 25);
    connect(Button, &QPushButton::clicked, this, [this] {
      ++Runs;
      Throw();
    });
    resize(200, 100);
  }
  QPushButton *Button;
  std::function<void()> Throw;
  int Runs = 0;

protected:
  // F5 throws. Any other key falls through to QDialog's own handling. If Throw throws, the base
  // call is not reached.
  void keyPressEvent(QKeyEvent *Event) override {
    if (Event->key() == Qt::Key_F5) {
      ++Runs;
      Throw();
    }
    QDialog::keyPressEvent(Event);
  }
};

class DefaultHandler : public ::testing::Test {
protected:
  // Installs ShowApplicationException as the application's handler and keeps the previous one,
  // which TearDown restores. This needs the program's own application object to exist.
  void SetUp() override {
    ASSERT_NE(Application(), nullptr) << "the test program must run the program's application";
    Previous = TApplication::SetExceptionHandler(ShowApplicationException);
    SetUserInteraction(Ui);
  }
  void TearDown() override {
    TApplication::SetExceptionHandler(Previous);
    SetUserInteraction(nullptr);
  }
  TApplication::TExceptionHandler Previous;
  std::shared_ptr<TRecordingInteraction> Ui = std::make_shared<TRecordingInteraction>();
};

struct ThrowCase {
  const char *Name;
  std::function<void()> Throw;
  QString Shown; // empty: nothing is shown
};

// The system's own exception shows its text, Abort shows nothing, a standard exception shows
// what(), and a thrown int shows the fallback text.
const ThrowCase throwCases[] = {
    {"the system's exception",
     [] { throw Exception(QStringLiteral("Не вдалося записати файл /tmp/x.csv")); },
     "Не вдалося записати файл /tmp/x.csv"},
    {"a silent abort", [] { Abort(); }, ""},
    {"a standard exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
    {"something that is no exception", [] { throw 42; }, "Невідома помилка"},
};

enum class TTrigger { Click, Key, Timer, QueuedCall };

const struct {
  const char *Name;
  TTrigger Trigger;
} triggers[] = {{"button click", TTrigger::Click},
                {"key handler", TTrigger::Key},
                {"timer", TTrigger::Timer},
                {"queued call", TTrigger::QueuedCall}};

// A click or key is delivered at once. A timer or queued call needs the event loop, so qWait(20)
// runs the loop long enough for the zero-delay call to happen.
void fire(TThrowingWindow &Window, TTrigger Trigger) {
  switch (Trigger) {
  case TTrigger::Click:
    QTest::mouseClick(Window.Button, Qt::LeftButton);
    break;
  case TTrigger::Key:
    QTest::keyClick(&Window, Qt::Key_F5);
    break;
  case TTrigger::Timer:
    QTimer::singleShot(0, &Window, [&Window] {
      ++Window.Runs;
      Window.Throw();
    });
    QTest::qWait(20);
    break;
  case TTrigger::QueuedCall:
    QMetaObject::invokeMethod(
        &Window,
        [&Window] {
          ++Window.Runs;
          Window.Throw();
        },
        Qt::QueuedConnection);
    QTest::qWait(20);
    break;
  }
}

// Four triggers times four cases gives sixteen runs, each with a fresh window and emptied records.
TEST_F(DefaultHandler, ShowsTheExceptionAndTheWindowStaysOpen) {
  for (const auto &t : triggers) {
    for (const ThrowCase &c : throwCases) {
      SCOPED_TRACE(std::string(t.Name) + ", " + c.Name);
      Ui->Errors.clear();
      Ui->Shown.clear();
      TThrowingWindow window;
      window.Throw = c.Throw;
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      fire(window, t.Trigger);
      EXPECT_EQ(window.Runs, 1);
      if (QString(c.Shown).isEmpty()) {
        EXPECT_TRUE(Ui->Errors.isEmpty());
      } else {
        ASSERT_EQ(Ui->Errors.size(), 1);
        EXPECT_EQ(Ui->Errors[0].Caption, QStringLiteral("Помилка"));
        EXPECT_EQ(Ui->Errors[0].Msg, c.Shown);
      }
      // Only ShowErrorDetail may be used. Shown, the list of plain messages, must stay empty.
      EXPECT_TRUE(Ui->Shown.isEmpty()) << "only the error dialog is used";
      // Still open and still answering.
      EXPECT_TRUE(window.isVisible());
      // A second, harmless firing must reach the window again (Runs becomes 2), which proves the
      // exception did not leave its event handling broken.
      window.Throw = [] {};
      fire(window, t.Trigger);
      EXPECT_EQ(window.Runs, 2);
      EXPECT_TRUE(window.isVisible());
    }
  }
}

// Both clicks happen inside the window's own exec loop. Each one is reported, and the loop keeps
// running, so exec returns the 7 passed to done.
TEST_F(DefaultHandler, AnExceptionInsideAModalLoopLeavesTheLoopRunning) {
  TThrowingWindow window;
  window.Throw = [] { throw Exception(QStringLiteral("Помилка запису")); };
  QTimer::singleShot(0, &window, [&window] {
    QTest::mouseClick(window.Button, Qt::LeftButton);
    QTest::mouseClick(window.Button, Qt::LeftButton);
    // The loop survived both: the window is closed by its own result.
    QTimer::singleShot(0, &window, [&window] { window.done(7); });
  });
  EXPECT_EQ(window.exec(), 7);
  EXPECT_EQ(window.Runs, 2);
  EXPECT_EQ(Ui->Errors.size(), 2);
}

TEST_F(DefaultHandler, TheRealErrorDialogIsShownAboveTheWindow) {
  // Swaps in the real dialog seam, so the handler opens an actual TfrmErrorDlg.
  SetUserInteraction(std::make_shared<TDialogUserInteraction>());
  TThrowingWindow window;
  window.Throw = [] { throw Exception(QStringLiteral("Файл експорту неможливо записати")); };
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QString shownText, shownCaption;
  bool windowOpenMeanwhile = false;
  // The click below blocks inside the error dialog's loop. This timer fires there, finds the
  // dialog as the active modal widget, records what it shows and presses Ok to end it.
  QTimer::singleShot(50, [&] {
    if (auto *dialog = qobject_cast<TfrmErrorDlg *>(QApplication::activeModalWidget())) {
      shownText = dialog->memDetail->toPlainText();
      shownCaption = dialog->windowTitle();
      windowOpenMeanwhile = window.isVisible();
      dialog->btnOk->click();
    }
  });
  // Returns only after the error dialog has been closed by the timer above.
  QTest::mouseClick(window.Button, Qt::LeftButton);
  EXPECT_EQ(shownText, QStringLiteral("Файл експорту неможливо записати"));
  EXPECT_EQ(shownCaption, QStringLiteral("Помилка"));
  EXPECT_TRUE(windowOpenMeanwhile);
  EXPECT_TRUE(window.isVisible());
}

TEST(ExceptionMessage, GivesTheSystemsOwnTextForEveryKind) {
  const struct {
    const char *name;
    std::exception_ptr e;
    QString text;
  } cases[] = {
      {"own", std::make_exception_ptr(Exception(QStringLiteral("Текст"))), "Текст"},
      {"standard", std::make_exception_ptr(std::logic_error("bad")), "bad"},
      {"other", std::make_exception_ptr(7), "Невідома помилка"},
      {"none", nullptr, "Невідома помилка"},
  };
  // A null exception_ptr gets the same fallback text as an exception of unknown kind.
  for (const auto &c : cases)
    EXPECT_EQ(ExceptionMessage(c.e), c.text) << c.name;
}

} // namespace
