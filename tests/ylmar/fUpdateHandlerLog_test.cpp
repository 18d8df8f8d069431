// The log window: what it keeps, how it is shown with and without windows, saving the log.
#include "platform/Exceptions.h"
#include "shared/lib/uUserInteraction.h"
#include "ylmar/fUpdateHandlerLog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A scripted seam that says windows may be shown.
class TWindowedScript : public TScriptedUserInteraction {
public:
  // Reports that windows may be shown, so ShowLog takes its windowed path and not the text path.
  bool CanShowWindows() const override { return true; }
};

class UpdateHandlerLog : public ::testing::Test {
protected:
  // Each test that installs a seam gets it reset here.
  void TearDown() override { SetUserInteraction(nullptr); }
};

TEST_F(UpdateHandlerLog, WindowLayout) {
  // These sizes and texts are the layout the log window is built with.
  TfrmUpdateHandlerLog form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Перевiрка"));
  EXPECT_EQ(form.size(), QSize(501, 320));
  EXPECT_TRUE(form.memLog->isReadOnly());
  EXPECT_EQ(form.pnlFooter->height(), 34);
  EXPECT_EQ(form.btnSaveTo->text(), QStringLiteral("Зберегти"));
  EXPECT_EQ(form.btnClose->text(), QStringLiteral("Закрити"));
}

TEST_F(UpdateHandlerLog, MessagesAreFollowedByAnEmptyLineAndClearEmpties) {
  TfrmUpdateHandlerLog form;
  ILogKeeper &log = form;
  EXPECT_TRUE(log.IsEmpty());
  log.AddMessage(QStringLiteral("перша"));
  log.AddMessage(QStringLiteral("друга\r\nдва рядки"));
  // Each message becomes its own paragraph followed by an empty one, and the CRLF inside the
  // second message shows as one line break.
  EXPECT_EQ(form.memLog->toPlainText(), QStringLiteral("перша\n\nдруга\nдва рядки\n"));
  EXPECT_FALSE(log.IsEmpty());
  log.Clear();
  EXPECT_TRUE(log.IsEmpty());
  EXPECT_EQ(form.memLog->toPlainText(), QString());
}

struct TEmptyCase {
  const char *Text;
  bool Empty;
};

TEST_F(UpdateHandlerLog, IsEmptyIgnoresBlanksAndControlCharacters) {
  // IsEmpty counts only characters other than whitespace and control characters, so "\x01\x1f " is
  // empty while " x " and "." are not.
  const TEmptyCase cases[] = {
      {"", true},          {"   ", true},  {"\r\n\t", true},
      {"\x01\x1f ", true}, {" x ", false}, {"\n.\n", false},
  };
  for (const TEmptyCase &c : cases) {
    SCOPED_TRACE(c.Text);
    TfrmUpdateHandlerLog form;
    form.AddMessage(QString::fromUtf8(c.Text));
    EXPECT_EQ(form.IsEmpty(), c.Empty);
  }
}

TEST_F(UpdateHandlerLog, WithoutWindowsTheLogGoesToTheSeam) {
  auto script = std::make_shared<TScriptedUserInteraction>();
  SetUserInteraction(script);
  TfrmUpdateHandlerLog form;
  form.AddMessage(QStringLiteral("знайдено"));
  // Without windows, ShowLog hands the seam a single text: the title, a newline and the log text.
  // The form itself is never shown.
  form.ShowLog();
  ASSERT_EQ(script->Texts.size(), 1);
  EXPECT_EQ(script->Texts[0], QStringLiteral("Перевiрка\nзнайдено\n"));
  EXPECT_FALSE(form.isVisible());
}

TEST_F(UpdateHandlerLog, ShowLogIsModalAndReturnsWhenClosedEitherWay) {
  SetUserInteraction(std::make_shared<TWindowedScript>());
  for (bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "Закрити" : "close box");
    TfrmUpdateHandlerLog form;
    form.AddMessage(QStringLiteral("x"));
    bool wasModal = false;
    // The zero-delay timer fires inside ShowLog's modal loop, where the form must be the active
    // modal widget. It then closes the form either by the button or by close().
    QTimer::singleShot(0, [&] {
      wasModal = QApplication::activeModalWidget() == &form;
      if (byButton)
        form.btnClose->click();
      else
        form.close();
    });
    form.ShowLog();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(form.isVisible());
    // The button accepts the dialog, while closing it by the close box rejects it.
    EXPECT_EQ(form.result(), byButton ? QDialog::Accepted : QDialog::Rejected);
  }
}

TEST_F(UpdateHandlerLog, SavesTheLinesAndReportsAnUnwritableFile) {
  QTemporaryDir dir;
  TfrmUpdateHandlerLog form;
  form.AddMessage(QStringLiteral("Бондар Петро"));
  const QString file = dir.filePath(QStringLiteral("log.txt"));
  form.SaveLogTo(file);
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(saved.readAll()), QStringLiteral("Бондар Петро\n\n"));
  // A path in a missing folder makes SaveLogTo throw EFileError.
  EXPECT_THROW(form.SaveLogTo(dir.filePath(QStringLiteral("no/such/folder/log.txt"))), EFileError);
}

struct TSaveClickCase {
  const char *Why;
  QString File; // relative to the test folder; empty: the dialog is cancelled
  bool Saved;
  bool ErrorShown;
};

TEST_F(UpdateHandlerLog, SaveButtonAsksForTheFileAndReportsFailures) {
  auto script = std::make_shared<TScriptedUserInteraction>();
  SetUserInteraction(script);
  const TSaveClickCase cases[] = {
      {"confirmed", QStringLiteral("found.log"), true, false},
      {"cancelled", QString(), false, false},
      {"folder missing", QStringLiteral("no/such/found.log"), false, true},
  };
  for (const TSaveClickCase &c : cases) {
    SCOPED_TRACE(c.Why);
    script->Shown.clear();
    QTemporaryDir dir;
    TfrmUpdateHandlerLog form;
    form.AddMessage(QStringLiteral("знахідка"));
    EXPECT_EQ(form.dlgSaveLog->windowTitle(), QStringLiteral("Зберегти лог"));
    EXPECT_EQ(form.dlgSaveLog->acceptMode(), QFileDialog::AcceptSave);
    // An empty File means the timer rejects the dialog, and nothing is saved.
    const QString file = c.File.isEmpty() ? QString() : dir.filePath(c.File);
    bool dialogShown = false;
    // Runs inside the dialog's modal loop, started by the button's click.
    QTimer::singleShot(0, [&] {
      dialogShown = QApplication::activeModalWidget() == form.dlgSaveLog;
      if (file.isEmpty()) {
        form.dlgSaveLog->reject();
        return;
      }
      form.dlgSaveLog->selectFile(file);
      static_cast<QDialog *>(form.dlgSaveLog)->accept();
    });
    form.btnSaveTo->click();
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("found.log"))), c.Saved);
    // A save that fails after the button is not thrown: it is shown once through the seam as an
    // error naming the chosen path.
    ASSERT_EQ(script->Shown.size(), c.ErrorShown ? 1 : 0);
    if (c.ErrorShown) {
      EXPECT_EQ(script->Shown[0].DlgType, mdtError);
      EXPECT_TRUE(script->Shown[0].Text.contains(file));
    }
  }
}

TEST_F(UpdateHandlerLog, CreateLogKeeperFreesTheWindowWithTheLastReference) {
  // CreateLogKeeper returns a parentless form owned only by the shared_ptr, so nothing else
  // destroys it.
  std::shared_ptr<ILogKeeper> keeper = CreateLogKeeper();
  auto *form = dynamic_cast<TfrmUpdateHandlerLog *>(keeper.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->parent(), nullptr);
  // The QPointer turns null when the form is deleted, so it shows the form staying alive while any
  // reference remains and being freed with the last one.
  QPointer<TfrmUpdateHandlerLog> watch(form);
  std::shared_ptr<ILogKeeper> second = keeper;
  keeper.reset();
  EXPECT_FALSE(watch.isNull());
  second.reset();
  EXPECT_TRUE(watch.isNull());
}

} // namespace
