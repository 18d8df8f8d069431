// The wizard's log archive and its saving, without a database: members written in different
// seconds under the same base name are all kept, named by date and time, in Windows-1251; the
// save button records a saved log and a later failed or cancelled save does not undo that.
#include "support/ShellTestSupport.h"

#include "platform/CodePage.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/uUserInteraction.h"
#include "tovek/cCMDCommands.h"
#include "tovek/fMainPatchExecute.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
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

  QTemporaryDir Temp;
  QTemporaryDir Package;
  QByteArray OldTemp;
  std::unique_ptr<TdmMain> Module;
  std::shared_ptr<TScriptedUserInteraction> Ui;
  TFakeBackupHelper::TLog Backup;
};

// Waits until the clock is in a second after the given one.
void waitForNextSecond(const QDateTime &After) {
  while (QDateTime::currentDateTime().toSecsSinceEpoch() <= After.toSecsSinceEpoch())
    QThread::msleep(20);
}

TEST_F(WizardLogTest, MembersOfTheSameNameWrittenInDifferentSecondsAreAllKept) {
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  struct Member {
    QString BaseName;
    QString Text;
  };
  const Member members[] = {
      {"UPD1.1.1.0.0.txt", "Скрипт 010_a.sql виконано\r\nІ ще рядок"},
      {"UPD1.1.1.0.0.txt", "Другий запис тієї ж папки"},
      {"ErrantScripts.txt", ""},
      {"UPD1.1.1.0.0.txt", "Третій"},
  };
  EXPECT_FALSE(QFile::exists(form->GetLogFileName()));
  QStringList expectedPrefixes;
  QDateTime last;
  for (const Member &m : members) {
    if (last.isValid())
      waitForNextSecond(last);
    const QDateTime before = QDateTime::currentDateTime();
    form->SaveLog(m.BaseName, m.Text);
    last = QDateTime::currentDateTime();
    // The prefix is the digits of the day, month, year, hours, minutes and seconds; the
    // second may have turned while the member was written.
    expectedPrefixes << (before.toString("ddMMyyyyHHmmss") + "|" + last.toString("ddMMyyyyHHmmss"));
  }
  const auto stored = ZipMembers(form->GetLogFileName());
  ASSERT_EQ(stored.size(), qsizetype(std::size(members)));
  QStringList names;
  for (qsizetype i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(stored[i].first.toStdString());
    const QString name = stored[i].first;
    names << name;
    ASSERT_TRUE(name.endsWith(members[i].BaseName));
    const QString prefix = name.chopped(members[i].BaseName.size());
    EXPECT_TRUE(expectedPrefixes[i].split('|').contains(prefix)) << prefix.toStdString();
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

} // namespace
