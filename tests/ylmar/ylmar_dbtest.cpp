// The verification library as the program uses it: written from the program's resource,
// loaded with dlopen, handed the owner's logon, asked at the points of a run.
#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "engine/core/cUpdateHandlerMethodMapper.h"
#include "platform/Resources.h"
#include "shared/lib/uUserInteraction.h"
#include "support/YlmarTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString YlmarLib = QStringLiteral(TOVEK_YLMAR_LIB);

class YlmarLibraryDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Owner = OpenOwnerSession();
    Script = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(Script);
    // The running program carries the built library as its resource.
    const QString plain = Dir.filePath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("program");
    file.close();
    QFile lib(YlmarLib);
    ASSERT_TRUE(lib.open(QIODevice::ReadOnly));
    TResourceSet set;
    set.RCData.insert(QStringLiteral("PATCHVERIFIER"), lib.readAll());
    WriteResourcesToExecutable(plain, Dir.filePath(QStringLiteral("program")), set);
    TResourceTable::SetSelfFile(Dir.filePath(QStringLiteral("program")));
    RunDir = Dir.filePath(QStringLiteral("run"));
    QDir().mkpath(RunDir);
  }
  void TearDown() override {
    if (Owner)
      TVerifierFixture::Drop(*Owner);
    TResourceTable::SetSelfFile(QString());
    SetUserInteraction(nullptr);
  }
  std::unique_ptr<TUpdateHandlerCaller> makeCaller() {
    const testenv::DbLogon owner = *testenv::OwnerLogon();
    return std::make_unique<TUpdateHandlerCaller>(RunDir, true, [owner] {
      return TUpdateHandlerCaller::FormatConnectionStr(owner.user, owner.password, QString());
    });
  }
  // Sessions of the owner other than the test's own. A backend leaves the server's list a
  // moment after its client has gone, so the count is given a second to settle at Expected.
  int otherOwnerSessions(int Expected = 0) {
    int count = -1;
    for (int attempt = 0; attempt < 20 && count != Expected; ++attempt) {
      if (attempt > 0)
        QThread::msleep(50);
      TOracleQuery q(Owner.get());
      q.SetSQL(QStringLiteral("select count(*) from pg_stat_activity where usename = "
                              "current_user and pid <> pg_backend_pid()"));
      q.Execute();
      count = q.Field(0).toInt();
      // The server keeps one view of its statistics per transaction.
      Owner->Commit();
    }
    return count;
  }
  QString allShown() const {
    QStringList texts = Script->Texts;
    for (const TUserMessage &m : Script->Shown)
      texts << m.Text;
    return texts.join(u'\n');
  }

  QTemporaryDir Dir;
  QString RunDir;
  std::unique_ptr<TOracleSession> Owner;
  std::shared_ptr<TScriptedUserInteraction> Script;
};

struct TEventCase {
  TUpdateHandlerEvent Event;
  bool CleanAnswer; // on a database where no check finds anything
};

TEST_F(YlmarLibraryDb, EventsOfARunOnACleanAndOnAFaultyDatabase) {
  const TEventCase cases[] = {
      {ueBeforeBackup, true},   {ueAfterBackup, false},  {ueDataCheck, true},
      {ueBeforeRestore, false}, {ueAfterRestore, false}, {ueUpdateSucceeded, false},
  };
  TVerifierFixture::Create(*Owner, TVerifierFixture{});
  {
    std::unique_ptr<TUpdateHandlerCaller> caller = makeCaller();
    for (const TEventCase &c : cases) {
      SCOPED_TRACE(int(c.Event));
      EXPECT_EQ(caller->CallUpdateHandler(c.Event), c.CleanAnswer) << allShown().toStdString();
      EXPECT_EQ(otherOwnerSessions(), 0) << "the library logs off after every event";
    }
    EXPECT_TRUE(allShown().isEmpty()) << allShown().toStdString();

    // The same library, the same logon: now the checks find something.
    TVerifierFixture faulty;
    faulty.DuplicateGroups = true;
    TVerifierFixture::Create(*Owner, faulty);
    for (TUpdateHandlerEvent e : {ueBeforeBackup, ueDataCheck}) {
      SCOPED_TRACE(int(e));
      Script->Texts.clear();
      EXPECT_FALSE(caller->CallUpdateHandler(e));
      ASSERT_EQ(Script->Texts.size(), 1) << "the log is shown through the program's seam";
      EXPECT_TRUE(Script->Texts[0].startsWith(QStringLiteral("Перевiрка\n")));
      EXPECT_TRUE(Script->Texts[0].contains(QStringLiteral("клас 5-А, група \"Англійська 1\"")))
          << Script->Texts[0].toStdString();
      EXPECT_EQ(otherOwnerSessions(), 0);
    }
    EXPECT_TRUE(Script->Shown.isEmpty());
    EXPECT_TRUE(QFile::exists(caller->LibraryFile()));
  }
  EXPECT_TRUE(QDir(RunDir).isEmpty()) << "the library file is deleted with the caller";
}

TEST_F(YlmarLibraryDb, VersionErrorReachesTheProgramsSeam) {
  TVerifierFixture broken;
  broken.ProgramVersion = QStringLiteral("версія");
  TVerifierFixture::Create(*Owner, broken);
  std::unique_ptr<TUpdateHandlerCaller> caller = makeCaller();
  EXPECT_FALSE(caller->CallUpdateHandler(ueBeforeBackup));
  ASSERT_EQ(Script->Shown.size(), 1);
  EXPECT_EQ(Script->Shown[0].DlgType, mdtError);
  ASSERT_EQ(Script->Texts.size(), 1);
  EXPECT_TRUE(
      Script->Texts[0].contains(QStringLiteral("В базі даних відсутня інформація про версію")));
}

TEST_F(YlmarLibraryDb, WrongPasswordIsAnUnexpectedErrorWithoutThePassword) {
  TVerifierFixture::Create(*Owner, TVerifierFixture{});
  const QString wrong = QStringLiteral("Wrong-Pass-91");
  TUpdateHandlerCaller caller(RunDir, true, [wrong] {
    return TUpdateHandlerCaller::FormatConnectionStr(testenv::OwnerLogon()->user, wrong, QString());
  });
  EXPECT_FALSE(caller.CallUpdateHandler(ueBeforeBackup));
  ASSERT_EQ(Script->Shown.size(), 1);
  EXPECT_TRUE(Script->Shown[0].Text.contains(QStringLiteral("ORA-01017")))
      << Script->Shown[0].Text.toStdString();
  EXPECT_FALSE(allShown().contains(wrong));
  EXPECT_EQ(otherOwnerSessions(), 0);
}

TEST_F(YlmarLibraryDb, MapperAloneWithTheOwnerLogon) {
  TVerifierFixture::Create(*Owner, TVerifierFixture{});
  const testenv::DbLogon owner = *testenv::OwnerLogon();
  TUpdateHandlerMethodMapper mapper;
  ASSERT_TRUE(mapper.Load(YlmarLib));
  mapper.SetConnectionStr(owner.user + u'/' + owner.password + u'@');
  EXPECT_TRUE(mapper.HandleEvent(ueDataCheck, false, -1));
  // KeepConnected leaves the library's session open until an event says otherwise.
  EXPECT_TRUE(mapper.HandleEvent(ueDataCheck, true, -1));
  EXPECT_EQ(otherOwnerSessions(1), 1);
  EXPECT_FALSE(mapper.HandleEvent(ueAfterBackup, false, -1));
  EXPECT_EQ(otherOwnerSessions(), 0);
}

// A host without a widget application (a console program) asks an event whose checks find
// something: the findings reach it as text, never as a window it cannot have, and the logon
// without a password is served by the password file.
TEST_F(YlmarLibraryDb, HostWithoutWindowsGetsTheFindingsAsText) {
  TVerifierFixture::Drop(*Owner); // no version row: the check list reports that it is missing
  QProcess host;
  host.setProgram(QStringLiteral(TOVEK_YLMAR_CONSOLE_HOST));
  host.setArguments({YlmarLib, testenv::OwnerLogon()->user + QStringLiteral("/@"),
                     QString::number(ueBeforeBackup)});
  host.setStandardInputFile(QProcess::nullDevice());
  host.start();
  ASSERT_TRUE(host.waitForFinished(60000));
  const QString output = QString::fromUtf8(host.readAllStandardOutput());
  const QString errors = QString::fromUtf8(host.readAllStandardError());
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << errors.toStdString();
  EXPECT_EQ(host.exitCode(), 0) << errors.toStdString();
  EXPECT_EQ(output.trimmed(), QStringLiteral("0")) << errors.toStdString();
  EXPECT_TRUE((output + errors).contains(QStringLiteral("відсутня інформація про версію")))
      << (output + errors).toStdString();
}

// A C program calls every export through the library's own header: null, empty and 1 MB
// texts, events out of range, a wrong password, a logon to no server, an event before any
// logon. Nothing aborts it; each failure answers False (or leaves the logon untaken) with its
// reason kept, no reason shows a password, and a sound logon afterwards works as ever.
TEST_F(YlmarLibraryDb, CProgramGetsEveryFailureAsAnAnswerWithItsReason) {
  TVerifierFixture::Create(*Owner, TVerifierFixture{});
  const QString user = testenv::OwnerLogon()->user;
  QProcess host;
  host.setProgram(QStringLiteral(TOVEK_YLMAR_C_HOST));
  host.setArguments({YlmarLib, user + QStringLiteral("/@"), user + QStringLiteral("/Wrong-91@"),
                     user + QStringLiteral("/Wrong-91@127.0.0.1:1/tovek")});
  host.setStandardInputFile(QProcess::nullDevice());
  host.start();
  ASSERT_TRUE(host.waitForFinished(120000));
  const QString output = QString::fromUtf8(host.readAllStandardOutput());
  const QString errors = QString::fromUtf8(host.readAllStandardError());
  ASSERT_EQ(host.exitStatus(), QProcess::NormalExit)
      << output.toStdString() << errors.toStdString();
  ASSERT_EQ(host.exitCode(), 0) << output.toStdString() << errors.toStdString();
  QMap<QString, QPair<QString, QString>> calls; // case -> answer, reason
  for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
    const QStringList parts = line.split(u'|');
    if (parts.size() == 4)
      calls.insert(parts[0], {parts[1], parts[2]});
  }
  EXPECT_TRUE(output.endsWith(QStringLiteral("end\n"))) << output.toStdString();

  struct TCall {
    const char *Case;
    const char *Answer; // "-" for SetConnectionStr
    const char *Reason; // a text the reason holds; empty: no reason (the call did not fail)
  };
  const TCall expected[] = {
      {"event before any logon", "0", "Не задано користувача для з'єднання з базою даних"},
      {"null text", "-", "Рядок з'єднання не задано"},
      {"event after a null text", "0", "Не задано користувача"},
      {"empty text", "-", "Невірний рядок з'єднання"},
      {"no user name", "-", "Невірний рядок з'єднання"},
      {"event after refused texts", "0", "Не задано користувача"},
      {"1 MB user name", "-", ""},
      {"event with a 1 MB user name", "0", "ORA-"},
      {"1 MB of blanks before a role", "-", ""},
      {"event with a 1 MB of blanks", "0", "ORA-"},
      {"1 MB password", "-", ""},
      {"event with a 1 MB password", "0", "ORA-01017"},
      {"1 MB database", "-", ""},
      {"event with a 1 MB database", "0", "ORA-"},
      {"wrong password", "-", ""},
      {"event with a wrong password", "0", "ORA-01017"},
      {"no server", "-", ""},
      {"event with no server", "0", "ORA-12541"},
      {"sound logon", "-", ""},
      {"before backup", "1", ""},
      {"after backup", "0", ""},
      {"data check", "1", ""},
      {"before restore", "0", ""},
      {"after restore", "0", ""},
      {"update succeeded", "0", ""},
      {"unknown event", "0", ""},
      {"data check kept connected", "1", ""},
      {"data check disconnecting", "1", ""},
      {"wrong password after a sound logon", "-", ""},
      {"event after the logon went wrong", "0", "ORA-01017"},
      {"sound logon again", "-", ""},
      {"data check once more", "1", ""},
      // Four threads at once are served one after another, each with its own answer.
      {"data check from thread 1", "1", ""},
      {"data check from thread 2", "1", ""},
      {"data check from thread 3", "1", ""},
      {"data check from thread 4", "1", ""},
  };
  for (const TCall &c : expected) {
    SCOPED_TRACE(c.Case);
    ASSERT_TRUE(calls.contains(QString::fromUtf8(c.Case))) << output.toStdString();
    const auto &[answer, reason] = calls.value(QString::fromUtf8(c.Case));
    EXPECT_EQ(answer, QString::fromUtf8(c.Answer));
    if (*c.Reason)
      EXPECT_TRUE(reason.contains(QString::fromUtf8(c.Reason))) << reason.toStdString();
    else
      EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    for (const char *secret : {"Wrong-91", "secret", "pppppppp"})
      EXPECT_FALSE(reason.contains(QLatin1String(secret))) << reason.toStdString();
  }
}

} // namespace
