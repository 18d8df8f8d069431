// CONNECT and DISCONNECT of a script against the test cluster: work pending when the session
// logs off is committed, never silently rolled back, also when the new logon then fails; a
// failed logon leaves the script without a session and fails it.
#include "engine/script/OracleScript.h"

#include "DbSession.h"
#include "doa/OracleError.h"
#include "shared/lib/uUserInteraction.h"

#include <gtest/gtest.h>

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

class ScriptConnectDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    SetUserInteraction(std::make_shared<TScriptedUserInteraction>());
    Observer = OpenTestSession();
    Exec(*Observer, q("drop table if exists script_conn"));
    Exec(*Observer, q("create table script_conn (id integer primary key)"));
    Observer->Commit();
  }
  void TearDown() override {
    SetUserInteraction(nullptr);
    if (Observer) {
      Exec(*Observer, q("drop table if exists script_conn"));
      Observer->Commit();
    }
  }
  QString committed() {
    return Scalar(*Observer, q("select coalesce(string_agg(id::text, ',' order by id), '') "
                               "from script_conn"))
        .toString();
  }
  std::unique_ptr<TOracleSession> Observer;
};

TEST_F(ScriptConnectDb, PendingWorkIsCommittedWhenTheSessionLogsOff) {
  const testenv::DbLogon owner = *testenv::OwnerLogon();
  const QString logon = owner.user + u'/' + owner.password + QStringLiteral("@/") + owner.database;
  struct Case {
    const char *name;
    QStringList lines;
    bool succeeds;
    const char *committed; // rows another session sees after the script
    bool connected;        // the session afterwards
  } cases[] = {
      {"disconnect", {q("insert into script_conn values (1);"), q("DISCONNECT")}, true, "1", false},
      {"connect",
       {q("insert into script_conn values (1);"), q("CONNECT ") + logon,
        q("insert into script_conn values (2);")},
       true,
       "1",
       true},
      {"connect that fails",
       {q("insert into script_conn values (1);"),
        q("CONNECT ") + owner.user + q("/wrong@/") + owner.database,
        q("insert into script_conn values (2);")},
       false,
       "1",
       false},
      {"connect without a password",
       {q("insert into script_conn values (1);"), q("CONNECT ") + owner.user,
        q("insert into script_conn values (2);")},
       false,
       "1",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Exec(*Observer, q("delete from script_conn"));
    Observer->Commit();
    auto session = OpenTestSession();
    TOracleScript script;
    script.SetSession(session.get());
    script.SetLines(c.lines);
    EXPECT_EQ(script.Execute(), c.succeeds) << script.Output().join(u'\n').toStdString();
    EXPECT_EQ(session->Connected(), c.connected);
    // What the script's session still holds is undone with it.
    session.reset();
    EXPECT_EQ(committed(), q(c.committed));
    EXPECT_FALSE(script.Output().join(u'\n').contains(owner.password));
  }
}

TEST_F(ScriptConnectDb, AStatementAfterDisconnectReportsItsOwnKindAndNoRows) {
  auto session = OpenTestSession();
  TOracleScript script;
  script.SetSession(session.get());
  script.SetLines(
      {q("insert into script_conn values (1);"), q("DISCONNECT"), q("delete from script_conn;")});
  EXPECT_FALSE(script.Execute());
  const TOracleCommand &failed = script.Commands().Items(2);
  EXPECT_EQ(failed.ErrorCode, 3114) << failed.ErrorMessage.toStdString();
  // A delete (9), not the insert of one row that ran before the session was closed.
  EXPECT_EQ(failed.FunctionType, 9);
  EXPECT_EQ(failed.RowsProcessed, 0);
}

} // namespace
