// The runner against the test database: whether an upgrade applies (user, version range, main
// module), the installed version, the single-session check and the closing part's failures.
#include "support/EngineDbFixture.h"
#include <QThread>

#include "TestEnv.h"
#include "engine/core/cTOVEKExecutor.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST_F(EngineDb, RangeDecidesByTheTable) {
  struct Case {
    const char *installed;
    bool applies;
  };
  // 1.1.4.0.1 was recorded by a folder at the end, Upd1.1.4.0.1, of a run stopped after it: the
  // next run goes on with what is left of the package.
  const Case cases[] = {{"1.1.3.7", true},   {"1.1.3.9", true},  {"1.1.3.7.5", true},
                        {"1.1.4.0", false},  {"1.1.3.6", false}, {"1.1.4.0.1", true},
                        {"1.1.4.0.0", true}, {"1.1.4", false},   {"1.1.4.1.0", false},
                        {"2.0.0.0", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.installed);
    setSetting("PROGRAM_VERSION_QRV", QString::fromUtf8(c.installed));
    TManifest m = manifest();
    m.Begin = QStringLiteral("1.1.3.7");
    m.End = QStringLiteral("1.1.4.0");
    auto run = runner({}, m, std::make_shared<TRecordingProgress>());
    EXPECT_EQ(run->IsApplicable(), c.applies);
    EXPECT_EQ(run->CurrentVersion(), QString::fromUtf8(c.installed));
    if (c.applies) {
      EXPECT_EQ(run->GetLastError(), QString());
      EXPECT_FALSE(run->HasErrors());
    } else {
      EXPECT_EQ(run->GetLastError(),
                QStringLiteral("Поточна версія \"%1\" продукту не потрапляє \r\nв діапазон "
                               "модифікації \"1.1.3.7 - 1.1.4.0\"")
                    .arg(QString::fromUtf8(c.installed)));
      EXPECT_TRUE(run->HasErrors());
    }
  }
}

TEST_F(EngineDb, AnotherUserIsRefusedBeforeAnyVersionIsRead) {
  exec("delete from dict_setting where setting_id = 'PROGRAM_VERSION_QRV'");
  TManifest m = manifest();
  m.User = QStringLiteral("someone_else");
  auto run = runner({}, m, std::make_shared<TRecordingProgress>());
  // Mode 3 without a stored version would raise: the refusal comes first.
  EXPECT_FALSE(run->IsApplicable());
  EXPECT_EQ(run->GetLastError(),
            QStringLiteral("Патч призначений для виконання під іншим користувачем"));
}

TEST_F(EngineDb, InstalledVersionByMode) {
  exec("delete from dict_setting where setting_id = 'PROGRAM_VERSION_QRV'");
  TManifest main = manifest();
  auto mainRun = runner({}, main, std::make_shared<TRecordingProgress>());
  try {
    mainRun->IsApplicable();
    FAIL() << "mode 3 without a version accepted";
  } catch (const EAssertionFailed &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не вказана версія основної програми\r\n")));
  }
  TManifest module = manifest();
  module.Type = QStringLiteral("2");
  module.Module = QStringLiteral("REPORTS");
  module.VersionParam = QStringLiteral("PROGRAM_VERSION_REPORTS");
  module.Begin = QStringLiteral("0.0.0.0");
  module.MainModule = QStringLiteral("1.1.4.0, 1.1.4.1");
  setSetting("PROGRAM_VERSION_QRV", "1.1.4.1");
  auto moduleRun = runner({}, module, std::make_shared<TRecordingProgress>());
  EXPECT_TRUE(moduleRun->IsApplicable()) << moduleRun->GetLastError().toStdString();
  EXPECT_EQ(moduleRun->CurrentVersion(), QStringLiteral("0.0.0.0"));
  TParamStruct params;
  EXPECT_EQ(moduleRun->FillParams(AllFillParams, params), 7);
  EXPECT_EQ(params.BeginVersion, QStringLiteral("0.0.0.0"));
  EXPECT_EQ(params.CurrentVersion, QStringLiteral("0.0.0.0"));
  EXPECT_EQ(params.ProductName, QStringLiteral("REPORTS"));
  // The module's own rows record the run.
  moduleRun->Execute();
  EXPECT_FALSE(moduleRun->HasErrors()) << GetScriptErrors().toStdString();
  EXPECT_EQ(setting("PROGRAM_VERSION_REPORTS"), QVariant("1.2.0.0"));
  EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), QVariant("1.1.4.1"));
}

TEST_F(EngineDb, IncompatibleMainModuleIsRefusedBeforeTheRange) {
  TManifest module = manifest();
  module.Type = QStringLiteral("2");
  module.Module = QStringLiteral("REPORTS");
  module.VersionParam = QStringLiteral("PROGRAM_VERSION_REPORTS");
  module.MainModule = QStringLiteral("1.1.4.0, 1.1.4.1");
  // The module's own version is out of range too: only the main module's message comes.
  setSetting("PROGRAM_VERSION_REPORTS", "9.9.9.9");
  setSetting("PROGRAM_VERSION_QRV", "1.1.4.2");
  auto run = runner({}, module, std::make_shared<TRecordingProgress>());
  EXPECT_FALSE(run->IsApplicable());
  EXPECT_EQ(run->Errors(),
            QStringList{QStringLiteral("Поточна версія (1.1.4.2) головного програмного модуля є "
                                       "несумісною.\r\nМодуль потребує версій 1.1.4.0,1.1.4.1")});
}

// A closed session's server process leaves the session list a moment after the client has
// gone; the check is asked again for up to five seconds before the answer counts.
static bool SingleConnectionWithin5s(TcRunnerPath &Run) {
  for (int i = 0; i < 50; ++i) {
    if (Run.IsSingleConnection())
      return true;
    QThread::msleep(100);
  }
  return false;
}

TEST_F(EngineDb, SingleConnectionIsFalseWhileASecondIsOpen) {
  auto run = runner({}, manifest(), std::make_shared<TRecordingProgress>());
  ASSERT_TRUE(run->IsApplicable());
  EXPECT_TRUE(SingleConnectionWithin5s(*run));
  {
    TOracleSession second;
    second.LogonUsername = testenv::OwnerLogon()->user;
    second.LogonPassword = testenv::OwnerLogon()->password;
    second.LogOn();
    // Still inside the transaction of the first check: the view must not answer from the
    // session list the server cached for it.
    EXPECT_FALSE(run->IsSingleConnection());
  }
  EXPECT_TRUE(SingleConnectionWithin5s(*run));
}

TEST_F(EngineDb, ArchiveWithoutManifestDoesNotApply) {
  const QString file = dir.filePath(QStringLiteral("patch.pdt"));
  WritePatch(file, {{"Upd1.1.1.0.0/a.sql", "select 1;"}});
  TRecordingProgress progress;
  TcRunnerPath run(&zip, file, QStringLiteral("pkg"), connection.get(), &progress);
  EXPECT_FALSE(run.IsApplicable());
  EXPECT_EQ(run.GetLastError(), QStringLiteral("В архіві модифікації немає файлу настроек"));
  EXPECT_THROW(run.Execute(), EAssertionFailed);
}

// A sink whose log store fails for one member name.
class TFailingLog : public TRecordingProgress {
public:
  QString FailOn;
  void SaveLog(const QString &Name, const QString &Text) override {
    TRecordingProgress::SaveLog(Name, Text);
    if (Name == FailOn)
      throw Exception(QStringLiteral("disk full"));
  }
};

TEST_F(EngineDb, FailureInTheClosingPartStillSavesErrorsAndEnds) {
  auto progress = std::make_shared<TFailingLog>();
  progress->FailOn = QStringLiteral("ServiceScripts.txt");
  auto run = runner({{"Upd1.1.1.0.0/a.sql", "insert into engine_missing values (1);\r\n"}},
                    manifest(), progress);
  ASSERT_TRUE(run->IsApplicable());
  EXPECT_THROW(run->Execute(), Exception);
  EXPECT_TRUE(progress->LogNames.contains(QStringLiteral("ErrantScripts.txt")));
  EXPECT_EQ(progress->Calls.last(), QStringLiteral("end 0"));
  EXPECT_TRUE(run->HasErrors());
}

} // namespace
