// The object a statement found busy (ORA-00054): named by the server's text or by the
// statement, and the error raised again with that name.
#include "doa/OracleError.h"
#include "doa/PgErrors.h"

#include <gtest/gtest.h>

namespace {

// One case: the server's error text, the statement that hit the lock, and the expected object
// name, upper-cased, or empty when none can be named.
struct BusyCase {
  const char *Title;
  const char *ServerText;
  const char *Statement;
  const char *Name;
};
// Makes gtest print the case's title rather than its raw bytes when an assertion fails.
void PrintTo(const BusyCase &c, std::ostream *os) { *os << c.Title; }

class BusyObjectTest : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyObjectTest, NamesTheObject) {
  const BusyCase &c = GetParam();
  EXPECT_EQ(BusyObjectName(QString::fromUtf8(c.ServerText), QString::fromUtf8(c.Statement)),
            QString::fromUtf8(c.Name));
}

// A lock timeout text that names no relation, so the object must be found in the statement.
const char *const timeout = "canceling statement due to lock timeout";

// When the server names the relation, that name is used; otherwise it is read from the statement
// past comments and words such as IF EXISTS, ONLY or CONCURRENTLY, and for CREATE INDEX from the
// table after ON.
INSTANTIATE_TEST_SUITE_P(
    Statements, BusyObjectTest,
    ::testing::Values(
        BusyCase{"a row the server names in its context",
                 "canceling statement due to lock timeout\nwhile updating tuple (0,1) in "
                 "relation \"end_items\"",
                 "update end_items set id = id", "END_ITEMS"},
        BusyCase{"a row of NOWAIT", "could not obtain lock on row in relation \"pkg_lock\"",
                 "select * from pkg_lock for update nowait", "PKG_LOCK"},
        BusyCase{"alter table after a banner", timeout,
                 "/* 010_a.sql */\nALTER TABLE end_items ADD COLUMN note text", "END_ITEMS"},
        BusyCase{"alter table if exists only", timeout,
                 "alter table if exists only t1 drop column c", "T1"},
        BusyCase{"drop materialized view", timeout, "drop materialized view mv", "MV"},
        BusyCase{"drop index concurrently", timeout, "drop index concurrently ix", "IX"},
        BusyCase{"truncate without its TABLE word", timeout, "truncate t2", "T2"},
        BusyCase{"lock table", timeout, "lock table t3 in exclusive mode", "T3"},
        BusyCase{"create index names its table", timeout, "create unique index ix on t4 (id)",
                 "T4"},
        BusyCase{"create index without ON", timeout, "create index", ""},
        BusyCase{"alter of something else", timeout, "alter session set x = 1", ""},
        BusyCase{"a block names nothing itself", timeout, "begin null; end;", ""}),
    [](const ::testing::TestParamInfo<BusyCase> &info) {
      // Builds the test name from the title with each non-alphanumeric character as '_', so "lock
      // table" becomes "lock_table".
      std::string name;
      for (const char *p = info.param.Title; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(RaiseNamingBusyObject, OnlyResourceBusyWithAKnownObjectIsRaisedAgain) {
  const EOracleError busy(54, QString::fromUtf8(timeout), QStringLiteral("55P03"));
  try {
    // The statement names t, so the error is raised again with T appended to the ORA-00054 text,
    // the server text on the next line, and the same code and SQLState.
    RaiseNamingBusyObject(busy, QStringLiteral("alter table t add c int"));
    FAIL() << "not raised again";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), 54);
    EXPECT_EQ(e.Message(),
              QStringLiteral("ORA-00054: resource busy and acquire with NOWAIT specified or "
                             "timeout expired: T\ncanceling statement due to lock timeout"));
    EXPECT_EQ(e.SQLState(), QStringLiteral("55P03"));
  }
  // Nothing to add: the caller rethrows the error as it was.
  EXPECT_NO_THROW(RaiseNamingBusyObject(busy, QStringLiteral("begin null; end;")));
  // Only code 54 is raised again; here 942 returns normally even though the statement names a
  // table.
  EXPECT_NO_THROW(RaiseNamingBusyObject(EOracleError(942, QStringLiteral("no table")),
                                        QStringLiteral("alter table t add c int")));
}

} // namespace
