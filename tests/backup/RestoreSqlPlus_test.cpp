// The command-line SQL tool stand-in running restore scripts against an instance home whose
// service is a small fake (a marker file tells whether it runs), so that every statement, state
// and failure can be checked without a database cluster.
#include "RestoreTestSupport.h"

#include "InstanceLayout.h"
#include "backup/cDBRestore.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace restoretest;

namespace {

// Resolved from the test binary's own folder, two levels up and into tools/sqlplus, so the build
// must keep the tool at that place relative to the tests.
QString toolPath() {
  return QCoreApplication::applicationDirPath() +
         QStringLiteral("/../../tools/sqlplus/tovek-sqlplus");
}

// Code stays -1 when the tool could not be started at all; Output then holds the start error
// instead of anything the tool printed.
struct TRun {
  int Code = -1;
  QString Output;
};

// Runs the tool with Args after its path and feeds Input only when it is non-empty. It polls every
// 50 ms, reading output while waiting, then reads once more after the exit so nothing written
// after the last poll is lost.
TRun runTool(const QStringList &Args, const QProcessEnvironment &Env,
             const QByteArray &Input = {}) {
  TChildProcess p(QStringList{toolPath()} + Args);
  p.SetCaptureOutput(true);
  p.SetEnvironment(Env);
  if (!Input.isEmpty())
    p.SetInput(Input);
  TRun r;
  if (!p.Start()) {
    r.Output = p.ErrorText();
    return r;
  }
  QByteArray out;
  while (!p.WaitFor(50))
    out += p.ReadOutput();
  out += p.ReadOutput();
  r.Code = p.ExitCode();
  r.Output = QString::fromUtf8(out);
  return r;
}

// Every test gets a fresh temporary folder: an instance home whose files start with the pack
// header, and a service whose Status succeeds only while the marker file exists, whose Start
// creates it and whose Stop removes it.
class SqlPlusRestoreTest : public ::testing::Test {
protected:
  QTemporaryDir tmp;
  QString home;
  QString marker;
  QProcessEnvironment env;

  void SetUp() override {
    home = tmp.filePath("home");
    marker = tmp.filePath("running");
    const TInstanceLayout layout(home);
    // SID XE matches the [OracleServiceXE] section and ORACLE_SID below, so the tool finds this
    // service for the instance.
    WriteTestFile(layout.IniFile(), "[Instance]\nSID=XE\nPort=5432\n");
    for (const TInstanceFile &f : layout.Files())
      WriteTestFile(f.Path, "TVKPACK1");
    const QString services = tmp.filePath("services.ini");
    // Status exits 3 when the marker is missing, which is the fake service's stopped state; Start
    // and Stop only touch or remove the marker.
    WriteTestFile(services,
                  QStringLiteral("[OracleServiceXE]\nStatus=sh -c \"test -f '%1' || exit "
                                 "3\"\nStart=touch \"%1\"\nStop=rm -f \"%1\"\nTimeout=5\n")
                      .arg(marker)
                      .toUtf8());
    // The environment starts empty, being a default QProcessEnvironment, so these three are the
    // variables this fixture gives the tool.
    env.insert("TOVEK_SERVICES_FILE", services);
    env.insert("ORACLE_SID", "XE");
    env.insert("ORACLE_HOME", layout.OracleHome());
    // The marker is written last so each test begins with the service counted as running.
    WriteTestFile(marker, "");
  }
  // Overwrites script.sql each time and runs it as "/nolog @path", the same command line the
  // restore uses.
  TRun runScript(const QString &Text, const QByteArray &Input = {}) {
    const QString path = tmp.filePath("script.sql");
    WriteTestFile(path, Text.toUtf8());
    return runTool({"/nolog", "@" + path}, env, Input);
  }
  bool running() const { return QFileInfo::exists(marker); }
};

} // namespace

// Only groups 0, 1 and 3 get renames. The expected count is one "Database altered." per rename
// plus one more, so with three such files four are expected.
TEST_F(SqlPlusRestoreTest, TheRestoreScriptRunsAndLeavesTheInstanceOpen) {
  const TInstanceLayout layout(home);
  QStringList renames;
  for (const TInstanceFile &f : layout.Files())
    if (f.Group == 0 || f.Group == 1 || f.Group == 3)
      renames.append("ALTER DATABASE RENAME FILE '/old/place/x' to '" + f.Path + "'\r\n/");
  const TRun r = runScript(TcDBRestoreImp::ComposeScript(renames, false));
  EXPECT_EQ(r.Code, 0) << r.Output.toStdString();
  EXPECT_EQ(r.Output.count("Database altered."), renames.size() + 1) << r.Output.toStdString();
  EXPECT_TRUE(r.Output.contains("Database opened."));
  EXPECT_TRUE(running());
}

TEST_F(SqlPlusRestoreTest, FailuresAndUnknownStatementsEndTheRunLoudly) {
  const TInstanceLayout layout(home);
  const QString dataFile = layout.Files().first().Path;
  // Connects, shuts the service down (removing the marker) and mounts, so cases built on it expect
  // the service stopped afterwards.
  const QString mounted = "connect / as sysdba\nshutdown immediate\nstartup nomount\nalter "
                          "database mount\n/\n";
  struct Case {
    const char *name;
    QString script;
    QString message;
    bool runningAfter;
  } cases[] = {
      {"a new name outside the instance",
       mounted + "alter database rename file 'a' to '/etc/passwd'\n/\n",
       "ORA-01141: '/etc/passwd' is not a file of this instance", false},
      {"a new file that holds no pack", mounted + "alter database rename file 'a' to '@'\n/\n",
       "new file '@' not found", false},
      {"an unknown command", "connect / as sysdba\ndrop database\n", "SP2-0734", true},
      {"an unknown SQL statement", "connect / as sysdba\nalter system switch logfile\n/\n",
       "ORA-00900", true},
      {"a statement before the logon", "shutdown immediate\n", "ORA-01012", true},
      {"a rename on the open database",
       "connect / as sysdba\nalter database rename file 'a' to "
       "'@'\n/\n",
       "ORA-01109", true},
      {"a start of the running instance", "connect / as sysdba\nstartup\n", "ORA-01081", true},
      {"an unknown SET option", "connect / as sysdba\nset autocommit on\n", "SP2-0735", true},
      {"mounting twice", mounted + "alter database mount;\n", "ORA-01100", false},
  };
  // Each case restores the marker and strips the pack header from the first data file, so the
  // "holds no pack" case fails on it; the header is written back after the case.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteTestFile(marker, "");
    WriteTestFile(dataFile, "no pack here");
    // The '@' placeholder becomes the data file's path, quoted in the script and bare in the
    // expected message.
    const TRun r = runScript(QString(c.script).replace("'@'", "'" + dataFile + "'"));
    EXPECT_EQ(r.Code, 1) << r.Output.toStdString();
    EXPECT_TRUE(r.Output.contains(QString(c.message).replace('@', dataFile)))
        << r.Output.toStdString();
    EXPECT_EQ(running(), c.runningAfter);
    WriteTestFile(dataFile, "TVKPACK1");
  }
}

// An empty args list means the script is written and run with /nolog; an empty oracleHome keeps
// the fixture's home. An empty message matches any output, as in the probe case.
TEST_F(SqlPlusRestoreTest, LogonsAndCommandLine) {
  struct Case {
    const char *name;
    QStringList args; // empty: run the script
    QString script;
    QString oracleHome; // empty: the instance's
    QByteArray input;
    int code;
    QString message;
  } cases[] = {
      {"the availability probe", {"/nolog", "exit"}, {}, {}, {}, 0, {}},
      {"no script", {"/nolog"}, {}, {}, {}, 1, "usage"},
      {"a script that is not there",
       {"/nolog", "@/nonexistent/script.sql"},
       {},
       {},
       {},
       1,
       "SP2-0310"},
      {"a home that is no instance",
       {},
       "connect / as sysdba\n",
       "/tmp/none/server",
       {},
       1,
       "ORA-12162"},
      {"a shutdown before any logon", {}, "shutdown abort\n", {}, {}, 1, "ORA-01012"},
      {"a password from standard input against a stopped instance",
       {},
       "connect / as sysdba\nshutdown immediate\nconnect sys as sysdba\n",
       {},
       "Secret-Pass-123\n",
       1,
       "ORA-01034"},
      {"an empty password", {}, "connect sys as sysdba\n", {}, {}, 1, "ORA-01005"},
      {"exit with a code", {}, "connect / as sysdba\nexit 3\n", {}, {}, 3, "Connected."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The marker is rewritten so a shutdown in an earlier case does not leave this one facing a
    // stopped service.
    WriteTestFile(marker, "");
    QProcessEnvironment e = env;
    if (!c.oracleHome.isEmpty())
      e.insert("ORACLE_HOME", c.oracleHome);
    TRun r;
    if (c.args.isEmpty()) {
      WriteTestFile(tmp.filePath("script.sql"), c.script.toUtf8());
      r = runTool({"/nolog", "@" + tmp.filePath("script.sql")}, e, c.input);
    } else {
      r = runTool(c.args, e, c.input);
    }
    EXPECT_EQ(r.Code, c.code) << r.Output.toStdString();
    EXPECT_TRUE(r.Output.contains(c.message)) << r.Output.toStdString();
    // Holds for every case, but it matters for the case that passes a password on standard input:
    // it must not be echoed.
    EXPECT_FALSE(r.Output.contains("Secret-Pass-123"));
  }
}

namespace {

// A stand-in instance of the test's own with a known administrator password, started for the
// test and stopped at its end whatever happened.
class TRunningInstance {
public:
  // Start runs only if create exited 0, because && stops at the first failure; the password
  // reaches only create, through the environment.
  TRunningInstance(const QString &Home, const QString &Password) : FHome(Home) {
    QProcessEnvironment env;
    env.insert("TOVEK_INSTANCE_PASSWORD", Password);
    Created = run({"create", Home, "5432"}, env) == 0 && run({"start", Home}, {}) == 0;
  }
  // Stop runs even when Created is false, so a partly made instance is still stopped.
  ~TRunningInstance() { run({"stop", FHome}, {}); }
  bool Created = false;

private:
  // Returns -1 when the process cannot be started, else its exit code; output is drained while
  // waiting and then discarded.
  static int run(const QStringList &Args, const QProcessEnvironment &Env) {
    TChildProcess p(QStringList{QStringLiteral(TOVEK_INSTANCE_TOOL)} + Args);
    p.SetEnvironment(Env);
    p.SetCaptureOutput(true);
    if (!p.Start())
      return -1;
    while (!p.WaitFor(50))
      p.ReadOutput();
    return p.ExitCode();
  }
  QString FHome;
};

} // namespace

TEST(SqlPlusRestoreLogon, PasswordLogonsAreCheckedAgainstTheRunningInstance) {
  QTemporaryDir tmp;
  // Owner gets full access, group and others read and enter, so processes under other accounts can
  // reach the instance home.
  QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup);
  const QString home = tmp.filePath("home");
  const QString password = "Adm1n-Secret";
  TRunningInstance instance(home, password);
  ASSERT_TRUE(instance.Created);
  const QString tool = QStringLiteral(TOVEK_INSTANCE_TOOL);
  const QString cmd = tool + " %1 " + home; // no blanks in either path
  // Each service action calls the instance tool with status, start or stop and the home; the
  // timeout is 60 seconds here against 5 for the marker service.
  WriteTestFile(tmp.filePath("services.ini"),
                QStringLiteral("[OracleServiceXE]\nStatus=%1\nStart=%2\nStop=%3\nTimeout=60\n")
                    .arg(cmd.arg("status"), cmd.arg("start"), cmd.arg("stop"))
                    .toUtf8());
  QProcessEnvironment env;
  env.insert("TOVEK_SERVICES_FILE", tmp.filePath("services.ini"));
  env.insert("ORACLE_HOME", TInstanceLayout(home).OracleHome());
  WriteTestFile(tmp.filePath("s.sql"), "connect sys as sysdba\nexit\n");
  struct Case {
    const char *name;
    QByteArray input;
    QString envPassword;
    int code;
    QString message;
  } cases[] = {
      {"the password on standard input", (password + "\n").toUtf8(), {}, 0, "Connected."},
      {"the password in the environment", {}, password, 0, "Connected."},
      {"a wrong password", "wrong-one\n", {}, 1, "ORA-01017"},
  };
  // The password variable is set only for the case that supplies it, and no case may print the
  // password itself.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment e = env;
    if (!c.envPassword.isEmpty())
      e.insert("TOVEK_SQLPLUS_PASSWORD", c.envPassword);
    const TRun r = runTool({"/nolog", "@" + tmp.filePath("s.sql")}, e, c.input);
    EXPECT_EQ(r.Code, c.code) << r.Output.toStdString();
    EXPECT_TRUE(r.Output.contains(c.message)) << r.Output.toStdString();
    EXPECT_FALSE(r.Output.contains(password));
  }
}
