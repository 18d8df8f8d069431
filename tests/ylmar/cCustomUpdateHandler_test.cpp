// The handler frame without a database: splitting the logon text, the checks before logon and
// the library-wide handler instance.
#include "doa/OracleError.h"
#include "platform/Exceptions.h"
#include "shared/lib/OracleSessionEx.h"
#include "support/YlmarTestSupport.h"
#include "ylmar/cCustomUpdateHandler.h"

#include <gtest/gtest.h>

namespace {

struct TSplitCase {
  const char *Text;
  const char *User;
  const char *Password;
  const char *Database;
};

// Each case shows one rule of the split. The user ends at the first "/" outside quotes, and the
// database starts after the last "@" outside quotes. Quoted parts keep their quotes, and a
// trailing " as sysdba" or " AS SYSOPER" is dropped in either case, while " as x" inside quotes
// stays. For example, "scott/p@ss@db" splits at the "/" after "scott" and at the last "@", giving
// "scott", "p@ss" and "db".
TEST(SplitConnectString, PartsOfTheLogonText) {
  const TSplitCase cases[] = {
      {"scott/tiger@db", "scott", "tiger", "db"},
      {"scott/tiger@", "scott", "tiger", ""},
      {"scott/tiger@host:5433/tovek", "scott", "tiger", "host:5433/tovek"},
      // A password may hold "/" and "@": the user ends at the first "/", the database starts
      // after the last "@".
      {"scott/pa/ss@db", "scott", "pa/ss", "db"},
      {"scott/p@ss@db", "scott", "p@ss", "db"},
      {"scott/p@ss@", "scott", "p@ss", ""},
      {"\"us/er\"/\"p@w\"@db", "\"us/er\"", "\"p@w\"", "db"},
      {"scott/\"p@w@\"", "scott", "\"p@w@\"", ""},
      {"scott/tiger@db as sysdba", "scott", "tiger", "db"},
      {"scott/tiger@db AS SYSOPER", "scott", "tiger", "db"},
      {"scott/\"tiger as x\"@db", "scott", "\"tiger as x\"", "db"},
      {"scott", "scott", "", ""},
      {"scott/", "scott", "", ""},
      {"scott@db", "scott", "", "db"},
      {"", "", "", ""},
  };
  for (const TSplitCase &c : cases) {
    // SCOPED_TRACE tags every failure inside the loop with the logon text, so the failing case can
    // be told apart.
    SCOPED_TRACE(c.Text);
    const TConnectStringParts parts = SplitConnectString(QString::fromUtf8(c.Text));
    EXPECT_EQ(parts.Username, QString::fromUtf8(c.User));
    EXPECT_EQ(parts.Password, QString::fromUtf8(c.Password));
    EXPECT_EQ(parts.Database, QString::fromUtf8(c.Database));
  }
}

// Accepted says whether SetConnectionString must take the text (true) or throw EAssertionFailed
// (false).
struct TLogonCase {
  const char *Text;
  bool Accepted;
};

// A logon without a password is one the password file serves, as for the program's own session;
// only a logon without a user is refused.
TEST(CustomUpdateHandler, SetConnectionStringNeedsAUser) {
  // Texts with an empty password or database are accepted; the refused ones are exactly those
  // whose user part comes out empty.
  const TLogonCase cases[] = {
      {"owner/secret@", true},
      {"owner/secret@host/db", true},
      {"owner@db", true},
      {"owner", true},
      {"owner/", true},
      {"owner/@", true},
      {"", false},
      {"/secret@db", false},
      {"@db", false},
  };
  for (const TLogonCase &c : cases) {
    SCOPED_TRACE(c.Text);
    TProbeHandler handler;
    // The marker value lets the refused cases prove that a rejected text leaves the stored logon
    // untouched.
    handler.GetSession().LogonUsername = QStringLiteral("before");
    if (c.Accepted) {
      EXPECT_NO_THROW(handler.SetConnectionString(QString::fromUtf8(c.Text)));
      // An accepted text must be stored exactly as SplitConnectString splits it, so the split and
      // the stored fields agree.
      const TConnectStringParts parts = SplitConnectString(QString::fromUtf8(c.Text));
      EXPECT_EQ(handler.GetSession().LogonUsername, parts.Username);
      EXPECT_EQ(handler.GetSession().LogonPassword, parts.Password);
      EXPECT_EQ(handler.GetSession().LogonDatabase, parts.Database);
    } else {
      EXPECT_THROW(handler.SetConnectionString(QString::fromUtf8(c.Text)), EAssertionFailed);
      EXPECT_EQ(handler.GetSession().LogonUsername, QStringLiteral("before"));
    }
    // Holds in both branches: storing the logon text opens no connection.
    EXPECT_FALSE(handler.GetSession().Connected()) << "setting the logon never logs on";
  }
}

TEST(CustomUpdateHandler, EventBeforeTheLogonTextIsAnAssertion) {
  TProbeHandler handler;
  // With no logon text stored, ProcessEvent must stop at the assertion before the probe's own
  // handling counts a call.
  EXPECT_THROW(handler.ProcessEvent(0, false, -1), EAssertionFailed);
  EXPECT_EQ(handler.Calls, 0);
}

TEST(CustomUpdateHandler, FailedLogonLeavesBeforeTheHandlerRuns) {
  TProbeHandler handler;
  // A port nobody listens on: the logon fails at once.
  handler.SetConnectionString(QStringLiteral("nobody/none@127.0.0.1:1/none"));
  // The logon error surfaces from ProcessEvent as EOracleError, and the session stays
  // disconnected.
  EXPECT_THROW(handler.ProcessEvent(0, false, -1), EOracleError);
  EXPECT_EQ(handler.Calls, 0);
  EXPECT_FALSE(handler.GetSession().Connected());
}

// A factory of the TUpdateHandlerClass kind; it hands out a TProbeHandler through the base-class
// pointer.
std::unique_ptr<TCustomUpdateHandler> makeProbe() { return std::make_unique<TProbeHandler>(); }

TEST(CustomUpdateHandler, LibraryHandlerComesFromTheHandlerClass) {
  // The global class is saved here and put back at the end, so the remaining tests see the class
  // they started with.
  const TUpdateHandlerClass saved = UpdateHandlerClass;
  UpdateHandlerClass = nullptr;
  // With no class set, CreateUpdateHandler asserts and leaves the library-wide instance null.
  EXPECT_THROW(CreateUpdateHandler(), EAssertionFailed);
  EXPECT_EQ(UpdateHandler(), nullptr);

  UpdateHandlerClass = &makeProbe;
  CreateUpdateHandler();
  ASSERT_NE(UpdateHandler(), nullptr);
  // The dynamic_cast proves the instance was built by the installed factory.
  EXPECT_NE(dynamic_cast<TProbeHandler *>(UpdateHandler()), nullptr);
  // FreeUpdateHandler must both release the instance and reset UpdateHandler() to null.
  FreeUpdateHandler();
  EXPECT_EQ(UpdateHandler(), nullptr);
  UpdateHandlerClass = saved;
}

} // namespace
