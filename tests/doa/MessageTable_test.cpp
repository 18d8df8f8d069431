// The text rules of the message table: the look-up statement for a table name, the action of
// a failed statement and the side of a foreign-key error.
#include "doa/MessageTable.h"
#include "doa/OracleError.h"

#include <gtest/gtest.h>

namespace {

// Turns the UTF-8 literals of the case tables into QString values so they compare directly with
// the functions' results.
QString q(const char *s) { return QString::fromUtf8(s); }

// A name either yields a statement whose FROM target is the lowered, quoted table, with an owner
// prefix split on its dot, or an empty result; a blank, a space, a semicolon, quotes, three parts
// or a leading digit all give nothing.
TEST(ConstraintMessageQuery, OnlyPlainNamesBecomeATable) {
  struct Case {
    const char *table;
    const char *from; // what follows FROM, or nullptr: no statement at all
  } cases[] = {
      {"dict_messages", "\"dict_messages\""},
      {"DICT_MESSAGES", "\"dict_messages\""},
      {"owner.Dict_Messages", "\"owner\".\"dict_messages\""},
      {"msg$#1", "\"msg$#1\""},
      {"", nullptr},
      {"dict messages", nullptr},
      {"dict_messages; drop table x", nullptr},
      {"\"dict_messages\"", nullptr},
      {"a.b.c", nullptr},
      {"1table", nullptr},
  };
  for (const Case &c : cases) {
    // The result comes as bytes, and an empty result means no statement was built.
    const QString sql = QString::fromUtf8(ConstraintMessageQuery(q(c.table)));
    if (!c.from) {
      EXPECT_TRUE(sql.isEmpty()) << c.table;
      continue;
    }
    EXPECT_TRUE(sql.startsWith(q("SELECT errormessage FROM ") + q(c.from) + q(" WHERE ")))
        << sql.toStdString();
    // The statement must take three positional parameters; only their presence is checked, not
    // their order.
    for (const char *param : {"$1", "$2", "$3"})
      EXPECT_TRUE(sql.contains(q(param))) << sql.toStdString();
  }
}

TEST(ConstraintAction, FirstWordOfTheFailedStatement) {
  struct Case {
    const char *text;
    char action; // 0: none
  } cases[] = {
      {"INSERT INTO t VALUES (1)", 'I'},
      {"  insert into t values (1)", 'I'},
      {"-- note\nupdate t set a = 1", 'U'},
      {"/* note */ DELETE FROM t", 'D'},
      {"CALL pg_temp.tovek_block_1($1)", 0},
      {"DO $$ BEGIN INSERT INTO t VALUES (1); END $$", 0},
      {"SELECT 1", 0},
      {"", 0},
  };
  // A default QChar stands for no action: calls, DO blocks, selects and empty text give none, and
  // leading blanks and comments are passed over before the first word is read in any case.
  for (const Case &c : cases)
    EXPECT_EQ(ConstraintAction(QByteArray(c.text)), c.action ? QChar(c.action) : QChar()) << c.text;
}

// Only the two foreign-key errors give a side: a child row found answers P and a missing parent
// key answers C, while a unique violation and 2290 give an empty string.
TEST(ConstraintSide, ForeignKeysOnly) {
  EXPECT_EQ(ConstraintSide(oraChildRecordFound), q("P"));
  EXPECT_EQ(ConstraintSide(oraParentKeyNotFound), q("C"));
  EXPECT_EQ(ConstraintSide(oraUniqueViolated), QString());
  EXPECT_EQ(ConstraintSide(2290), QString());
}

} // namespace
