// The wizard without a database: the log archive (members written in different seconds under
// the same base name are all kept, named by date and time, in Windows-1251) and its saving (a
// later failed or cancelled save does not undo a saved log); the window as the user sees it: a
// large headline, the embedded progress window shown and moving through a run, the status line
// with any title, the free-space check on the server's own volume, the stored placement, the
// speed buttons without focus frame and the splash wide enough for its caption.
#include "support/ShellTestSupport.h"

#include "platform/CodePage.h"
#include "shared/lib/cProgressControler.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libProgressBars.h"
#include "shared/lib/uDialogUserInteraction.h"
#include "shared/lib/uUserInteraction.h"
#include "shared/util/uRegistry.h"
#include "tovek/cCMDCommands.h"
#include "tovek/fChangeLoginPassw.h"
#include "tovek/fMainPatchExecute.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class WizardLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    ASSERT_TRUE(Package.isValid());
    OldTemp = qgetenv("TEMP");
    qputenv("TEMP", Temp.path().toUtf8());
    TTestParams params;
    params.SchemeLogin = QStringLiteral("owner");
    UseAsProgram(WriteTestPackage(Package.path(), QByteArray("not an archive"), params.Ini()));
    SetCommandLine({QStringLiteral("tovek")});
    Module = std::make_unique<TdmMain>();
    dmMain = Module.get();
    Ui = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(Ui);
    TfrmPatchExecutor::SetBackupHelperFactory(
        [this](TfrmPatchExecutor &) { return std::make_unique<TFakeBackupHelper>(&Backup); });
  }
  void TearDown() override {
    TfrmPatchExecutor::SetBackupHelperFactory(nullptr);
    SetSaveDialogFunc(nullptr);
    SetUserInteraction(nullptr);
    SetCommandLine({});
    UseAsProgram(QString());
    Module.reset();
    dmMain = nullptr;
    if (OldTemp.isEmpty())
      qunsetenv("TEMP");
    else
      qputenv("TEMP", OldTemp);
  }

  TTestRegistry Registry;
  QTemporaryDir Temp;
  QTemporaryDir Package;
  QByteArray OldTemp;
  std::unique_ptr<TdmMain> Module;
  std::shared_ptr<TScriptedUserInteraction> Ui;
  TFakeBackupHelper::TLog Backup;
};

TEST_F(WizardLogTest, MembersOfTheSameNameWrittenInDifferentSecondsAreAllKept) {
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  // The run's clock, moved on by the test: each member is written a second after the one
  // before it (the last one as the minute turns).
  QDateTime moment(QDate(2024, 3, 5), QTime(7, 8, 57));
  form->Flow->Log().SetClock([&moment] { return moment; });
  struct Member {
    QString BaseName;
    QString Text;
    QString Name; // as stored: day, month, year, hours, minutes and seconds, then the base name
  };
  const Member members[] = {
      {"UPD1.1.1.0.0.txt", "Скрипт 010_a.sql виконано\r\nІ ще рядок",
       "05032024070857UPD1.1.1.0.0.txt"},
      {"UPD1.1.1.0.0.txt", "Другий запис тієї ж папки", "05032024070858UPD1.1.1.0.0.txt"},
      {"ErrantScripts.txt", "", "05032024070859ErrantScripts.txt"},
      {"UPD1.1.1.0.0.txt", "Третій", "05032024070900UPD1.1.1.0.0.txt"},
  };
  EXPECT_FALSE(QFile::exists(form->GetLogFileName()));
  for (const Member &m : members) {
    form->SaveLog(m.BaseName, m.Text);
    moment = moment.addSecs(1);
  }
  const auto stored = ZipMembers(form->GetLogFileName());
  ASSERT_EQ(stored.size(), qsizetype(std::size(members)));
  QStringList names;
  for (qsizetype i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(stored[i].first.toStdString());
    names << stored[i].first;
    EXPECT_EQ(stored[i].first, members[i].Name);
    EXPECT_EQ(stored[i].second, ToCp1251(members[i].Text));
  }
  names.removeDuplicates();
  EXPECT_EQ(names.size(), stored.size());
}

TEST_F(WizardLogTest, SaveButtonRecordsASavedLogThatALaterFailureKeeps) {
  enum class TStep { Save, Cancel, RefusedFile };
  struct Case {
    const char *Name;
    bool WriteLogFirst;
    QList<TStep> Steps;
    QList<bool> SavedAfter; // LogSaved after each step
  };
  const Case cases[] = {
      {"one save", true, {TStep::Save}, {true}},
      {"cancelled", true, {TStep::Cancel}, {false}},
      {"refused file", true, {TStep::RefusedFile}, {false}},
      {"cancelled, then saved", true, {TStep::Cancel, TStep::Save}, {false, true}},
      {"saved, then cancelled", true, {TStep::Save, TStep::Cancel}, {true, true}},
      {"saved, then refused", true, {TStep::Save, TStep::RefusedFile}, {true, true}},
      {"no log archive to copy", false, {TStep::Save}, {false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir target;
    QFile plain(target.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    Backup.Calls.clear();
    Ui->Shown.clear();
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    if (c.WriteLogFirst)
      form->SaveLog(QStringLiteral("ErrantScripts.txt"), QStringLiteral("помилка"));
    EXPECT_FALSE(form->LogSaved);
    for (qsizetype i = 0; i < c.Steps.size(); ++i) {
      SCOPED_TRACE(i);
      const TStep step = c.Steps[i];
      const QString chosen = step == TStep::RefusedFile
                                 ? target.filePath("plain/saved.out")
                                 : target.filePath(QStringLiteral("saved%1.out").arg(i));
      SetSaveDialogFunc([&](const TSaveDialogRequest &, QString &FileName) {
        FileName = chosen;
        return step != TStep::Cancel;
      });
      Ui->Shown.clear();
      form->btnSaveLog->click();
      EXPECT_EQ(form->LogSaved, c.SavedAfter[i]);
      const bool saved = step == TStep::Save && c.WriteLogFirst;
      EXPECT_EQ(QFile::exists(chosen), saved);
      if (saved) {
        EXPECT_EQ(ZipMembers(chosen).size(), 1);
        EXPECT_TRUE(form->memLog->toPlainText().contains(
            QStringLiteral("Файл помилки збережено в %1").arg(chosen)));
      }
      if (step == TStep::Save && !c.WriteLogFirst) {
        // The failed copy is told to the user and kept in the window's log.
        ASSERT_FALSE(Ui->Shown.isEmpty());
        EXPECT_TRUE(
            Ui->Shown.last().Text.startsWith(QStringLiteral("Помилка збереження файлу помилки!")));
        EXPECT_TRUE(form->memLog->toPlainText().contains(
            QStringLiteral("Файл помилки %1 не збережено.").arg(chosen)));
      }
    }
  }
}

// A package without its parameters fails while the window is built: the package already
// unpacked into the temporary folder must not stay behind.
TEST_F(WizardLogTest, FailedConstructionLeavesNoRunFilesBehind) {
  UseAsProgram(WriteTestPackage(Package.path(), QByteArray("not an archive"), QByteArray(),
                                QString(), QStringLiteral("noparams")));
  EXPECT_THROW(TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr), Exception);
  EXPECT_EQ(QDir(Temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
}

TEST_F(WizardLogTest, HeadlineIsLargerThanTheBody) {
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  form->show();
  const int headline = QFontInfo(form->lblCaption->font()).pixelSize();
  const int body = QFontInfo(form->lblDetail->font()).pixelSize();
  EXPECT_GT(headline, body);
  EXPECT_GE(headline, 14) << "a headline must be readable";
  EXPECT_TRUE(form->lblCaption->font().bold());
  // Both lines of the headline fit its label.
  const QStringList lines = form->lblCaption->text().split(QRegularExpression("\r?\n"));
  EXPECT_EQ(lines.size(), 2);
  EXPECT_LE(lines.size() * QFontMetrics(form->lblCaption->font()).lineSpacing(),
            form->lblCaption->height());
  // A body font given in points gets a headline in points.
  QFont points(QStringLiteral("DejaVu Sans"));
  points.setPointSize(9);
  EXPECT_EQ(TfrmPatchExecutor::HeadlineFont(points).pointSizeF(), 13.5);
}

TEST_F(WizardLogTest, EmbeddedProgressStaysShownAndMovesThroughTheRun) {
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  form->show();
  form->btnDetails->click();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  TfrmProgress *progress = form->ProgressForm;
  bool ranStep = false;
  form->RunWithProgress([&] {
    ranStep = true;
    IProgressUpdater &updater = *form;
    updater.SetProgressRange(TProgressParam{0, 4, 0, 0, QString()});
    for (int i = 1; i <= 4; ++i) {
      updater.SetProgressPosition(
          TProgressParam{0, i, 0, 0, QStringLiteral("Версія 1.1.%1").arg(i)});
      updater.SetProgressPosition(
          TProgressParam{0, 10 * i, 0, 1, QStringLiteral("скрипт %1").arg(i)});
      QTest::qWait(30); // events pumped as in a long run
      EXPECT_TRUE(progress->isVisible()) << i;
      EXPECT_EQ(form->pcDetail->currentWidget(), form->tsProgress);
      EXPECT_EQ(progress->prgbTotal->value(), i);
      EXPECT_EQ(progress->lblDetail->text(), QStringLiteral("скрипт %1").arg(i));
    }
    // The bars fit inside the group box.
    for (QProgressBar *bar : {progress->prgbTotal, progress->prgbDetail}) {
      const QRect inBox(bar->mapTo(form->gbProgress, QPoint(0, 0)), bar->size());
      EXPECT_TRUE(form->gbProgress->contentsRect().contains(inBox))
          << inBox.left() << "+" << inBox.width() << " in " << form->gbProgress->width();
      EXPECT_GT(bar->width(), form->gbProgress->width() * 3 / 4);
    }
    EXPECT_FALSE(progress->isWindow());
  });
  EXPECT_TRUE(ranStep);
  EXPECT_EQ(form->pcDetail->currentWidget(), form->tsLog);
  // The window can show the progress page again for the next step.
  form->RunWithProgress([&] { EXPECT_TRUE(progress->isVisible()); });
}

TEST_F(WizardLogTest, StatusLineShowsTitlesAsTheyAre) {
  const struct {
    const char *Name;
    QString Total, Detail;
    int Position;
    QString Status;
  } cases[] = {
      {"both titles", "Резервне копіювання", "файли БД", 40, "Резервне копіювання: 40% (файли БД)"},
      {"no detail title", "Резервне копіювання", "", 40, "Резервне копіювання: 40% "},
      {"a title with a place marker", "Копія %1 диска", "том %2", 7, "Копія %1 диска: 7% (том %2)"},
      {"a per-cent sign in the detail", "Відновлення", "100% файлів", 100,
       "Відновлення: 100% (100% файлів)"},
  };
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    IShowProgress &show = *form;
    show.Init(c.Total, QString());
    show.SetDetailTitle(c.Detail);
    show.SetTotalPosition(c.Position);
    EXPECT_EQ(form->lblStatus->text(), c.Status);
    show.Done();
  }
}

// A status of several lines at 100 % (a backup's last step with long titles, a word longer at
// a time, so that some length wraps once more on the narrower page) is shown whole, in the top
// panel and, with the details open, on the page it then sits on.
TEST_F(WizardLogTest, ALongStatusAtAHundredPerCentIsNotCut) {
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  form->show();
  const QStringList words =
      QStringLiteral("Копіювання файлів табличних просторів журналів повторного виконання та "
                     "керуючого файлу до резервної копії перед оновленням бази даних програми")
          .split(u' ');
  for (const bool details : {false, true}) {
    SCOPED_TRACE(details ? "details open" : "details closed");
    if (form->btnDetails->isChecked() != details)
      form->btnDetails->click();
    for (qsizetype n = 1; n <= words.size(); ++n) {
      IShowProgress &show = *form;
      show.Init(QStringLiteral("Архівація файлів бази даних у резервну копію"), QString());
      show.SetDetailTitle(words.mid(0, n).join(u' '));
      show.SetTotalPosition(100);
      QApplication::processEvents();
      QLabel *status = form->lblStatus;
      ASSERT_TRUE(status->isVisible());
      EXPECT_GE(status->height(), status->heightForWidth(status->width()))
          << n << " words: " << status->width() << "x" << status->height();
      EXPECT_LE(status->geometry().bottom(), form->pnlStatus->height()) << n << " words";
      show.Done();
    }
  }
}

TEST_F(WizardLogTest, ServerDriveIsTheVolumeOfTheServersFolder) {
  const struct {
    const char *Name;
    QString Path, Drive;
  } cases[] = {
      {"a folder on its own volume", "/proc/sys/kernel", "/proc/"},
      {"a missing folder on that volume", "/proc/no/such/folder", "/proc/"},
      {"the root", "/", "/"},
      {"a missing folder under the root volume's folder", "/nonexistent-tovek/data", "/"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TPatchRunFlow::ServerDrive(c.Path), c.Drive) << c.Name;
}

TEST_F(WizardLogTest, PlacementIsStoredUnderTheWindowsOwnKey) {
  const QString key = QStringLiteral("TfrmPatchExecutor\\MdiMode");
  EXPECT_EQ(RegReadInteger(HKEY::HKEY_CURRENT_USER, key, QStringLiteral("Width")), -1);
  {
    auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
    ASSERT_NE(form->Preference, nullptr);
    EXPECT_EQ(form->GetPlacementKeyPath(), key);
    form->show();
    QApplication::processEvents();
    form->move(33, 44);
    QApplication::processEvents();
    form->hide();
  }
  EXPECT_EQ(RegReadInteger(HKEY::HKEY_CURRENT_USER, key, QStringLiteral("Width")), 473);
  EXPECT_EQ(RegReadInteger(HKEY::HKEY_CURRENT_USER, key, QStringLiteral("Left")), 33);
  EXPECT_EQ(RegReadInteger(HKEY::HKEY_CURRENT_USER, key, QStringLiteral("Top")), 44);
  EXPECT_EQ(RegReadInteger(HKEY::HKEY_CURRENT_USER, key, QStringLiteral("WindowState")), 0);
}

// Lets the splash be shown.
class TWindowInteraction : public TScriptedUserInteraction {
public:
  bool CanShowWindows() const override { return true; }
};

TEST_F(WizardLogTest, TopButtonsTakeNoFocusAndTheSplashFitsItsCaption) {
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  form->show();
  for (TSpeedButtonEx *button : {form->btnExecute, form->btnDetails}) {
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->hasFocus()) << button->text().toStdString();
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 8);
  }

  SetUserInteraction(std::make_shared<TWindowInteraction>());
  for (const QString &caption : {QStringLiteral("Підготовка до запуску..."),
                                 QStringLiteral("Збереження архівної копії...")}) {
    TProgressHelper::Show(caption);
    QWidget *splash = TProgressHelper::Splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->windowTitle(), caption);
    EXPECT_GT(splash->width(), splash->fontMetrics().horizontalAdvance(caption));
  }
  const QString longer =
      QStringLiteral("Збереження файлу помилки та резервної копії бази даних...");
  TProgressHelper::SetText(longer);
  EXPECT_GT(TProgressHelper::Splash()->width(),
            TProgressHelper::Splash()->fontMetrics().horizontalAdvance(longer));
  TProgressHelper::Hide();
  EXPECT_EQ(TProgressHelper::Splash(), nullptr);
}

// The splash stays on top, so it steps aside while a dialog is shown over the start (the login
// dialog, each "Введено невірний пароль") and is back once the dialog went.
TEST_F(WizardLogTest, TheSplashStepsAsideWhileADialogIsShown) {
  SetUserInteraction(std::make_shared<TDialogUserInteraction>());
  TProgressHelper::Show(QStringLiteral("Підготовка до запуску..."));
  QWidget *splash = TProgressHelper::Splash();
  ASSERT_NE(splash, nullptr);
  ASSERT_TRUE(splash->isVisible());
  // Each dialog is looked at once it is shown, then closed as the user would.
  QStringList seen;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    seen << dialog->windowTitle() + (splash->isVisible() ? " under the splash" : "");
    dialog->reject();
  });
  closer.start(20);
  for (int attempt = 0; attempt < 2; ++attempt) {
    QString user = QStringLiteral("owner"), password;
    EXPECT_FALSE(ShowLoginDialog(user, password));
    EXPECT_TRUE(splash->isVisible());
    MessageDlgEx(QStringLiteral("Введено невірний пароль. Будь ласка, спробуйте ще раз."), mdtError,
                 MsgButtons({mbkOk}));
    EXPECT_TRUE(splash->isVisible());
  }
  closer.stop();
  ASSERT_EQ(seen.size(), 4);
  EXPECT_TRUE(seen.filter("under the splash").isEmpty()) << seen.join('|').toStdString();
  TProgressHelper::Hide();
}

} // namespace
