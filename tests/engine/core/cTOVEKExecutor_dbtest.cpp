// The script executor on the test database: the error and log channels of a failing item,
// substitution inside literals, commit and rollback of the run.
#include "support/EngineDbFixture.h"

#include "engine/archive/ItemStreams.h"
#include "engine/core/cTOVEKExecutor.h"
#include "engine/core/cTOVEKServiceScript.h"

#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "engine/core/SqlLiterals.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

TEST_F(EngineDb, ScriptItemWithAFailingFirstStatement) {
  TcScriptExecutor executor;
  TStringStream stream;
  stream.WriteString(QStringLiteral("insert into engine_missing values (1);\r\n"
                                    "insert into engine_items values (5, 'A&B \\&C');\r\n"));
  EXPECT_FALSE(executor.Execute({&stream, QStringLiteral("Upd1.1.1.0.0\\a.sql")}));
  TcOraScript &script = GetOraScript();
  ASSERT_EQ(script.ErrorLines.size(), 1);
  EXPECT_TRUE(script.ErrorLines[0].contains("/* Upd1.1.1.0.0\\a.sql */"));
  EXPECT_TRUE(script.ErrorLines[0].contains("engine_missing"));
  EXPECT_TRUE(script.ErrorLines[0].contains("ORA-00942"));
  EXPECT_FALSE(script.ErrorLines[0].contains("engine_items"));
  ASSERT_EQ(script.LogLines.size(), 2);
  EXPECT_TRUE(script.LogLines[0].contains("engine_items"));
  EXPECT_EQ(script.LogLines[1], QStringLiteral("Час виконання < 1 хвилини\r\n"));
  // The undefined variable vanished, the escaped ampersand stayed.
  EXPECT_EQ(value("select note from engine_items where id = 5").toString(), QStringLiteral("A &C"));

  executor.Rollback(QStringLiteral("Модифікація пройшла з помилками "));
  EXPECT_EQ(script.ErrorLines.last(), QStringLiteral("Модифікація пройшла з помилками "));
  EXPECT_TRUE(value("select note from engine_items where id = 5").isNull());
  stream.Clear();
  stream.WriteString(QStringLiteral("insert into engine_items values (6, 'kept');\r\n"));
  EXPECT_TRUE(executor.Execute({&stream, QStringLiteral("b.sql")}));
  executor.Commit();
  EXPECT_EQ(script.LogLines.last(), QStringLiteral("Модифікація успішно виконана"));
  module->ossnMain->Rollback();
  EXPECT_EQ(value("select note from engine_items where id = 6").toString(), QStringLiteral("kept"));
}

// The engine's early send: while an item's statement runs, the one after it may already be on
// its way to the server. A stop before that one's turn leaves nothing of it, and the item ends
// with the stop's reason.
TEST_F(EngineDb, AStatementSentEarlyIsUndoneWhenTheItemStopsBeforeItsTurn) {
  TcScriptExecutor executor;
  TStringStream stream;
  stream.WriteString(QStringLiteral("insert into engine_items values (11, 'a');\r\n"
                                    "insert into engine_items values (12, 'b');\r\n"
                                    "insert into engine_items values (13, 'c');\r\n"));
  // Asked before each line: the stop comes once the first two lines are read, so the first
  // statement ran with the second sent behind it.
  int asked = 0;
  GetOraScript().Interruption = [&asked] {
    return ++asked >= 3 ? QStringLiteral("Модифікація припинена користувачем") : QString();
  };
  try {
    executor.Execute({&stream, QStringLiteral("Upd1.1.1.0.0\\a.sql")});
    ADD_FAILURE() << "the item ran to its end";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Модифікація припинена користувачем"));
  }
  EXPECT_EQ(value("select string_agg(id::text, ',' order by id) from engine_items "
                  "where id between 11 and 13")
                .toString(),
            QStringLiteral("11"));
}

TEST_F(EngineDb, ScriptItemsAreWindows1251Text) {
  TcScriptExecutor executor;
  TStringStream stream;
  stream.SetBytes("insert into engine_items values (7, '\xcf\xf0\xe8\xe2\xb3\xf2');\r\n");
  EXPECT_TRUE(executor.Execute({&stream, QStringLiteral("a.sql")}));
  EXPECT_EQ(value("select note from engine_items where id = 7").toString(),
            QStringLiteral("Привіт"));
}

TEST_F(EngineDb, ShippedServiceScriptsRunWithoutErrors) {
  exec("create index engine_items_note on engine_items (note)");
  exec("insert into engine_items select g, 'n' || g from generate_series(1, 50) g");
  EXPECT_LT(value("select reltuples from pg_class where relname = 'engine_items'").toDouble(), 0);
  TcServiceScripts scripts;
  ASSERT_EQ(scripts.Count(), 6);
  TcScriptExecutor executor;
  TStringStream stream;
  for (int i = 0; i < scripts.Count(); ++i) {
    SCOPED_TRACE(scripts.Name(i).toStdString());
    stream.Clear();
    stream.WriteString(scripts.Text(i));
    EXPECT_TRUE(executor.Execute({&stream, scripts.Name(i)}));
    EXPECT_EQ(GetScriptErrors(), QString());
    EXPECT_TRUE(GetOraScript().LogLines.join(QString()).contains(
        QStringLiteral("PL/SQL procedure successfully completed")));
  }
  // The statistics script reached the owner's tables.
  EXPECT_EQ(value("select reltuples from pg_class where relname = 'engine_items'").toDouble(), 50);
}

// Creates a tablespace (as the cluster's superuser) in a folder beside the cluster's socket
// folder, owned by the server's account, unless it exists; the owner may create in it.
void makeTablespace(const QString &Name) {
  TOracleSession super;
  super.LogonUsername = testenv::SuperuserLogon()->user;
  super.LogonPassword = testenv::SuperuserLogon()->password;
  super.LogOn();
  TOracleQuery query(&super);
  query.SetSQL(QStringLiteral("select count(*) from pg_tablespace where spcname = :n"));
  query.DeclareVariable(QStringLiteral("n"), otString);
  query.SetVariable(QStringLiteral("n"), Name);
  query.Execute();
  if (query.Field(0).toInt() > 0)
    return;
  const QString folder = QFileInfo(testenv::TestDatabase()->host).path() + QLatin1Char('/') + Name;
  ASSERT_TRUE(QDir().mkpath(folder));
  if (geteuid() == 0) {
    // The server runs as the "postgres" account when the tests run as root.
    const passwd *account = getpwnam("postgres");
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(chown(QFile::encodeName(folder).constData(), account->pw_uid, account->pw_gid), 0);
  }
  TOracleQuery ddl(&super);
  ddl.SetSQL(QStringLiteral("create tablespace %1 location %2").arg(Name, QuotedStr(folder)));
  ddl.Execute();
  ddl.SetSQL(
      QStringLiteral("grant create on tablespace %1 to %2").arg(Name, testenv::OwnerLogon()->user));
  ddl.Execute();
}

// Moves whatever the service scripts put into the tablespace back to the default one and drops
// it with its folder: a tablespace left in the shared cluster would make every later backup
// preparation refuse the database, as it lies outside the instance's files.
void dropTablespace(const QString &Name) {
  TOracleSession super;
  super.LogonUsername = testenv::SuperuserLogon()->user;
  super.LogonPassword = testenv::SuperuserLogon()->password;
  super.LogOn();
  TOracleQuery ddl(&super);
  for (const char *kind : {"table", "index", "materialized view"}) {
    ddl.SetSQL(QStringLiteral("alter %1 all in tablespace %2 set tablespace pg_default")
                   .arg(QLatin1String(kind), Name));
    ddl.Execute();
  }
  ddl.SetSQL(QStringLiteral("drop tablespace %1").arg(Name));
  ddl.Execute();
  QDir(QFileInfo(testenv::TestDatabase()->host).path() + QLatin1Char('/') + Name)
      .removeRecursively();
}

TEST_F(EngineDb, ServiceScriptsMoveIntoTheProgramTablespaces) {
  makeTablespace(QStringLiteral("vyr_index"));
  makeTablespace(QStringLiteral("vyr_blob"));
  const auto dropBoth = qScopeGuard([] {
    dropTablespace(QStringLiteral("vyr_index"));
    dropTablespace(QStringLiteral("vyr_blob"));
  });
  exec("create index engine_items_note on engine_items (note)");
  TcServiceScripts scripts;
  TcScriptExecutor executor;
  TStringStream stream;
  for (int i = 0; i < 2; ++i) {
    stream.Clear();
    stream.WriteString(scripts.Text(i));
    EXPECT_TRUE(executor.Execute({&stream, scripts.Name(i)}));
  }
  EXPECT_EQ(GetScriptErrors(), QString());
  const QString where = QStringLiteral(
      "select coalesce(t.spcname, '-') from pg_class c left join pg_tablespace t on t.oid = "
      "c.reltablespace where c.relname = :p0");
  EXPECT_EQ(value(where, {"engine_items_note"}).toString(), QStringLiteral("vyr_index"));
  EXPECT_EQ(value(where, {"engine_items_pkey"}).toString(), QStringLiteral("vyr_index"));
  // Tables with large columns move; their indexes stay where the first script put them.
  EXPECT_EQ(value(where, {"engine_items"}).toString(), QStringLiteral("vyr_blob"));
  EXPECT_EQ(value(where, {"engine_docs_pkey"}).toString(), QStringLiteral("vyr_index"));
  EXPECT_EQ(value(where, {"dict_setting"}).toString(), QStringLiteral("-"));
}

} // namespace
