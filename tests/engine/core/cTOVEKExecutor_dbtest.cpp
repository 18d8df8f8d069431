// The script executor on the test database: the error and log channels of a failing item,
// substitution inside literals, commit and rollback of the run.
#include "support/EngineDbFixture.h"

#include "engine/ItemStreams.h"
#include "engine/cTOVEKExecutor.h"

#include <gtest/gtest.h>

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

} // namespace
