/*
 * Tests TCommandServiceControl against a services.ini whose sections give shell command lines for
 * Status, Start and Stop. The fixture writes the scripts and a state file that they read and
 * overwrite. QueryState must map the status script's exit code to a TServiceState and an error
 * code. Start and Stop must wait for the target state and report failing or slow commands. The
 * process-wide control must be replaceable with a fake through SetServiceControl and reset with
 * nullptr. Each test gets a fresh temporary folder from the fixture.
 */
#include "platform/Services.h"

#include "ScopedEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A fake service whose state lives in a file; its commands are small shell scripts.
class ServicesTest : public ::testing::Test {
protected:
  // dir is declared first, so it exists before config and state call its filePath; members
  // initialize in declaration order.
  QTemporaryDir dir;
  QString config = dir.filePath(QStringLiteral("services.ini"));
  QString state = dir.filePath(QStringLiteral("state"));

  void SetUp() override {
    // Exit codes: 0 for running, 3 for stopped, 4 for gone, 2 for unpacked and 1 for anything
    // else, such as "starting".
    writeFile(QStringLiteral("status.sh"), "case \"$(cat \"$1\")\" in\n"
                                           "  running) exit 0 ;;\n"
                                           "  stopped) exit 3 ;;\n"
                                           "  gone) exit 4 ;;\n"
                                           "  unpacked) exit 2 ;;\n"
                                           "  *) exit 1 ;;\n"
                                           "esac\n");
    // Starts in the background, as real services do: the command returns while the service
    // is still coming up, and the background job keeps the output pipe open.
    writeFile(QStringLiteral("start.sh"),
              "echo starting > \"$1\"\n(sleep 0.5; echo running > \"$1\") &\nexit 0\n");
    // Stop takes effect at once, before the script returns.
    writeFile(QStringLiteral("stop.sh"), "echo stopped > \"$1\"\n");
    // Used for both Start and Stop of Broken: it prints to standard error and exits 2.
    writeFile(QStringLiteral("fail.sh"), "echo failing >&2\nexit 2\n");
    // Leaves the state at "starting" for good, so the status script keeps exiting 1.
    writeFile(QStringLiteral("hang.sh"), "echo starting > \"$1\"\n");
    // Every test starts from the stopped state.
    setState("stopped");
    // CRLF line ends throughout. FakeDb allows 10 for its timeout and Slow allows 1, so hang.sh
    // runs out of time. NoStatus has a Start but no Status line, and NoProgram's Status names a
    // program that does not exist.
    writeFile(QStringLiteral("services.ini"),
              "[FakeDb]\r\n" + commands("start.sh", "stop.sh") + "Timeout=10\r\n" + "[Broken]\r\n" +
                  commands("fail.sh", "fail.sh") + "[Slow]\r\n" + commands("hang.sh", "stop.sh") +
                  "Timeout=1\r\n" + "[NoStatus]\r\nStart=true\r\n" +
                  "[NoProgram]\r\nStatus=tovek-no-such-program\r\n");
  }

  // Each command line runs sh on a script in dir, with the state file's path as its first argument
  // ($1).
  QByteArray commands(const char *start, const char *stop) const {
    auto line = [&](const char *script) {
      return "sh \"" + QFile::encodeName(dir.filePath(QString::fromLatin1(script))) + "\" \"" +
             QFile::encodeName(state) + "\"";
    };
    return "Status=" + line("status.sh") + "\r\nStart=" + line(start) + "\r\nStop=" + line(stop) +
           "\r\n";
  }
  void writeFile(const QString &name, const QByteArray &text) const {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  void setState(const char *text) const { writeFile(QStringLiteral("state"), text); }
  QByteArray currentState() const {
    QFile f(state);
    // trimmed drops the newline echo adds; an absent file gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
  }
};

struct StateCase {
  const char *stateText;
  bool ok;
  TServiceState expected;
  unsigned error;
};

TEST_F(ServicesTest, QueryStateMapsTheStatusExitCode) {
  TCommandServiceControl control(config);
  // "starting" falls to exit 1 (start pending) and "unpacked" to exit 2 (stop pending). The name
  // is given as "fakedb" while the section is [FakeDb], and the cases expect it to be found.
  const StateCase cases[] = {
      {"running", true, TServiceState::ssRunning, 0},
      {"stopped", true, TServiceState::ssStopped, 0},
      {"starting", true, TServiceState::ssStartPending, 0},
      {"unpacked", true, TServiceState::ssStopPending, 0},
      {"gone", false, TServiceState::ssStopped, ERROR_SERVICE_DOES_NOT_EXIST},
  };
  for (const StateCase &c : cases) {
    SCOPED_TRACE(c.stateText);
    setState(c.stateText);
    // ssPaused and 99 are values no case expects, so an output left unset is caught; the state is
    // compared only when the call succeeds.
    TServiceState s = TServiceState::ssPaused;
    unsigned error = 99;
    EXPECT_EQ(control.QueryState(QStringLiteral("fakedb"), s, error), c.ok);
    EXPECT_EQ(error, c.error);
    if (c.ok) {
      EXPECT_EQ(s, c.expected);
    }
  }
}

// An empty name counts as a service that does not exist, just like an unknown one.
TEST_F(ServicesTest, UnknownOrMisconfiguredServicesAreReported) {
  TCommandServiceControl control(config);
  const struct {
    const char *name;
    unsigned error;
  } cases[] = {
      {"NoSuchService", ERROR_SERVICE_DOES_NOT_EXIST},
      {"", ERROR_SERVICE_DOES_NOT_EXIST},
      {"NoStatus", ERROR_BAD_CONFIGURATION},
      {"NoProgram", ERROR_BAD_CONFIGURATION},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TServiceState s{};
    unsigned error = 0;
    EXPECT_FALSE(control.QueryState(QString::fromUtf8(c.name), s, error));
    EXPECT_EQ(error, c.error);
    error = 0;
    EXPECT_FALSE(control.Start(QString::fromUtf8(c.name), error));
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(ServicesTest, StartWaitsUntilRunningAndStopUntilStopped) {
  TCommandServiceControl control(config);
  unsigned error = 99;
  // Start returns only after the background job writes "running" about 0.5 seconds later, well
  // inside FakeDb's timeout of 10.
  ASSERT_TRUE(control.Start(QStringLiteral("FakeDb"), error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(currentState(), QByteArray("running"));
  // Already running: nothing to do.
  ASSERT_TRUE(control.Start(QStringLiteral("FakeDb"), error));
  ASSERT_TRUE(control.Stop(QStringLiteral("FakeDb"), error));
  EXPECT_EQ(currentState(), QByteArray("stopped"));
}

TEST_F(ServicesTest, FailingOrSlowCommandsGiveErrors) {
  TCommandServiceControl control(config);
  setState("stopped");
  unsigned error = 0;
  EXPECT_FALSE(control.Start(QStringLiteral("Broken"), error));
  EXPECT_EQ(error, ERROR_SERVICE_SPECIFIC_ERROR);
  error = 0;
  // hang.sh leaves the state at start pending, so after Slow's timeout of 1 the call fails with
  // the timeout code.
  EXPECT_FALSE(control.Start(QStringLiteral("Slow"), error));
  EXPECT_EQ(error, ERROR_SERVICE_REQUEST_TIMEOUT);
}

// Reports ssPaused, which no script produces, so answers from the fake are told apart from real
// ones.
class FakeControl : public IServiceControl {
public:
  bool QueryState(const QString &, TServiceState &State, unsigned &ErrorCode) override {
    State = TServiceState::ssPaused;
    ErrorCode = 0;
    return true;
  }
  // The comma expression sets ErrorCode to 0 and then returns true.
  bool Start(const QString &, unsigned &ErrorCode) override { return ErrorCode = 0, true; }
  bool Stop(const QString &, unsigned &ErrorCode) override { return ErrorCode = 0, true; }
};

TEST_F(ServicesTest, ProcessWideControlCanBeReplacedAndReset) {
  // The real control built after the reset reads this config through the variable.
  ScopedEnv env("TOVEK_SERVICES_FILE", QFile::encodeName(config));
  auto fake = std::make_shared<FakeControl>();
  SetServiceControl(fake);
  EXPECT_EQ(&ServiceControl(), fake.get());
  // nullptr puts a real control back in place of the fake.
  SetServiceControl(nullptr);
  IServiceControl &real = ServiceControl();
  EXPECT_NE(&real, fake.get());
  setState("running");
  TServiceState s{};
  unsigned error = 0;
  ASSERT_TRUE(real.QueryState(QStringLiteral("FakeDb"), s, error)); // reads TOVEK_SERVICES_FILE
  EXPECT_EQ(s, TServiceState::ssRunning);
  // Reset again, so later code does not keep this test's control.
  SetServiceControl(nullptr);
}

} // namespace
