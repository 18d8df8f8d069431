// The run's flow seen through a view of its own, with no window: a stop counts only while the
// run runs, and each answer to the closing question after a run with errors does what it says.
#include "support/ShellTestSupport.h"

#include "shared/lib/cProgressControler.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uUserInteraction.h"
#include "tovek/cPatchExecutorParams.h"
#include "tovek/cPatchRunFlow.h"
#include "tovek/cUpdatePatchHelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Records what the flow tells the window; a step with progress simply runs.
class TRecordingView : public IPatchRunView {
public:
  QStringList Lines;
  void RunWithProgress(const std::function<void()> &Step) override { Step(); }
  void AddLogLine(const QString &Text) override { Lines << Text; }
  QString LogText() override { return Lines.join(QLatin1Char('\n')); }
  void SetStatus(const QString &Text) override { Lines << Text; }
  void TellVerification(const QString &Text, bool) override { Lines << Text; }
  void OfferStop(bool) override {}
  void ShowReadyAgain() override {}
  void ShowLogPage() override {}
  void KeepDetailsOpen() override {}
  void HideWindow() override {}
  void CloseWindow(int) override {}
  QWidget *DialogOwner() override { return nullptr; }
};

class PatchRunFlow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    if (ProgressControler())
      DoneProgressControler();
    Params.SchemeLogin = QStringLiteral("owner");
    Ui = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(Ui);
    Flow = std::make_unique<TPatchRunFlow>(View, Params, nullptr, Temp.path() + QLatin1Char('/'));
    Flow->BackupHelper = std::make_unique<TFakeBackupHelper>(&Backup);
  }
  void TearDown() override {
    Flow.reset();
    SetSaveDialogFunc(nullptr);
    SetUserInteraction(nullptr);
  }

  QTemporaryDir Temp;
  TPatchExecutorParams Params;
  TRecordingView View;
  std::shared_ptr<TScriptedUserInteraction> Ui;
  TFakeBackupHelper::TLog Backup;
  std::unique_ptr<TPatchRunFlow> Flow;
};

TEST_F(PatchRunFlow, AStopCountsOnlyWhileTheRunRuns) {
  using TState = TPatchRunFlow::TRunState;
  const struct {
    const char *Name;
    TState State;
    bool StopRequested;
    bool Counts;
  } cases[] = {
      {"asked while running", TState::Running, true, true},
      {"not asked while running", TState::Running, false, false},
      {"asked while the failure path restores", TState::Finishing, true, false},
      {"asked after the run", TState::Idle, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Flow->RunState = c.State;
    Flow->StopRequested = c.StopRequested;
    EXPECT_EQ(Flow->StopAsked(), c.Counts);
    EXPECT_EQ(Flow->Interruption(),
              c.Counts ? QStringLiteral("Модифікацію перервано користувачем") : QString());
    // A step that starts its own progress keeps a stop that counts, and only such a stop.
    Flow->HoldStop();
    EXPECT_EQ(Flow->StopRequested, c.Counts);
  }
}

TEST_F(PatchRunFlow, ClosingAfterErrorsDoesWhatTheAnswerSays) {
  const struct {
    const char *Name;
    int Answer;
    bool ChooseFile; // the save dialog's answer
    bool MayClose;
    bool DialogShown;
    bool Saved;
  } cases[] = {
      {"save, and a file is chosen", 91, true, true, true, true},
      {"save, but the dialog is cancelled", 91, false, false, true, false},
      {"exit without saving", 92, true, true, false, false},
      {"the question closed without an answer", mrCancel, true, false, false, false},
  };
  Flow->Log().Add(QStringLiteral("Error.txt"), QStringLiteral("помилка"));
  const QString chosen = Temp.filePath(QStringLiteral("saved.out"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(chosen);
    Backup.Calls.clear();
    View.Lines.clear();
    Ui->Answers = {c.Answer};
    bool dialogShown = false;
    SetSaveDialogFunc([&](const TSaveDialogRequest &Request, QString &FileName) {
      dialogShown = true;
      EXPECT_EQ(Request.FileName, QStringLiteral("patch.pdt.out"));
      FileName = chosen;
      return c.ChooseFile;
    });
    EXPECT_EQ(Flow->AskSaveBeforeClosing(), c.MayClose);
    EXPECT_EQ(dialogShown, c.DialogShown);
    EXPECT_EQ(QFile::exists(chosen), c.Saved);
    EXPECT_EQ(View.Lines.contains(QStringLiteral("Файл помилки збережено в %1").arg(chosen)),
              c.Saved);
    // The backup is copied beside the chosen file, and only then.
    EXPECT_EQ(Backup.Calls.filter(QStringLiteral("copy Backup_owner")).size(), c.Saved ? 1 : 0);
  }
}

} // namespace
