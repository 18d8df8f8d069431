// The handler frame against the test cluster: logon for every event and the session left as
// KeepConnected says, whatever the handler did.
#include "TestEnv.h"
#include "platform/Exceptions.h"
#include "shared/lib/OracleSessionEx.h"
#include "support/YlmarTestSupport.h"

#include <gtest/gtest.h>

namespace {

class CustomUpdateHandlerDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    const testenv::DbLogon owner = *testenv::OwnerLogon();
    Handler.SetConnectionString(owner.user + u'/' + owner.password + u'@');
  }
  TProbeHandler Handler;
};

struct TKeepCase {
  bool KeepConnected;
  bool Throw;
};

TEST_F(CustomUpdateHandlerDb, SessionEndsAsKeepConnectedSaysWhateverTheHandlerDid) {
  const TKeepCase cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const TKeepCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "keep " << c.KeepConnected << " throw " << c.Throw);
    Handler.GetSession().LogOff();
    Handler.Throw = c.Throw;
    Handler.Answer = true;
    if (c.Throw)
      EXPECT_THROW(Handler.ProcessEvent(2, c.KeepConnected, 7), Exception);
    else
      EXPECT_TRUE(Handler.ProcessEvent(2, c.KeepConnected, 7));
    EXPECT_TRUE(Handler.ConnectedInside) << "the handler runs logged on";
    EXPECT_EQ(Handler.LastEvent, 2);
    EXPECT_EQ(Handler.LastParam, 7);
    EXPECT_EQ(Handler.GetSession().Connected(), c.KeepConnected);
  }
}

TEST_F(CustomUpdateHandlerDb, AnswerPassesThroughAndEachEventLogsOnAgain) {
  Handler.Answer = false;
  EXPECT_FALSE(Handler.ProcessEvent(0, false, -1));
  const int firstPid = Handler.ServerPidInside;
  Handler.Answer = true;
  EXPECT_TRUE(Handler.ProcessEvent(0, false, -1));
  EXPECT_EQ(Handler.Calls, 2);
  EXPECT_NE(firstPid, 0);
  EXPECT_NE(Handler.ServerPidInside, firstPid) << "the second event has a session of its own";
  EXPECT_FALSE(Handler.GetSession().Connected());
}

// The host hands "owner/@" when its package carries no password: the password file serves the
// logon and the event runs.
TEST_F(CustomUpdateHandlerDb, LogonWithoutPasswordUsesThePasswordFile) {
  TProbeHandler handler;
  handler.SetConnectionString(testenv::OwnerLogon()->user + QStringLiteral("/@"));
  handler.Answer = true;
  EXPECT_TRUE(handler.ProcessEvent(2, false, 7));
  EXPECT_TRUE(handler.ConnectedInside);
}

} // namespace
