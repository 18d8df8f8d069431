// A full disk under a tablespace is told by the tablespace's name, as its user created it, not by
// the number of its folder in the server's files; the session goes on after it.
#include "DbSession.h"
#include "doa/OracleError.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FullDiskCase {
  const char *Name;
  QString File; // the file the server could not extend, as its message names it
  QString Text; // what the message then begins with
  int Code;
};

} // namespace

// The server's failure is raised as the server raises it (its SQLSTATE and its words), with the
// path of a tablespace made for the test: a real full disk needs a volume the test cannot mount.
TEST(TablespaceName, AFullDiskNamesItsTablespace) {
  TOVEK_REQUIRE_DB();
  auto super = OpenTestSession(true);
  // The tablespace's folder lies beside the cluster's, owned by the server's user.
  const QString cluster = qEnvironmentVariable("TOVEK_TEST_DB").section(u',', 0, 0);
  const QString location = cluster + QStringLiteral("/tovek_space_probe");
  Exec(*super, QStringLiteral("drop tablespace if exists tovek_space_probe"));
  QDir(location).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(location));
  struct stat data {};
  ASSERT_EQ(stat(QFile::encodeName(cluster + QStringLiteral("/data")).constData(), &data), 0);
  ASSERT_EQ(chown(QFile::encodeName(location).constData(), data.st_uid, data.st_gid), 0);
  ASSERT_EQ(chmod(QFile::encodeName(location).constData(), 0700), 0);
  const auto removeSpace = qScopeGuard([&] {
    Exec(*super, QStringLiteral("drop tablespace if exists tovek_space_probe"));
    QDir(location).removeRecursively();
  });
  Exec(*super, QStringLiteral("create tablespace tovek_space_probe location '%1'").arg(location));
  const QString oid =
      Scalar(*super, QStringLiteral(
                         "select oid::text from pg_tablespace where spcname = 'tovek_space_probe'"))
          .toString();
  ASSERT_FALSE(oid.isEmpty());

  const QString full = QStringLiteral("the database server's disk is full");
  const FullDiskCase cases[] = {
      {"a table in a tablespace of its own",
       QStringLiteral("pg_tblspc/%1/PG_15_202209061/16384/16400").arg(oid),
       QStringLiteral("ORA-01653: unable to extend segment in tablespace TOVEK_SPACE_PROBE: ") +
           full,
       1653},
      {"a temporary file in a tablespace of its own",
       QStringLiteral("pg_tblspc/%1/PG_15_202209061/pgsql_tmp/pgsql_tmp7.0").arg(oid),
       QStringLiteral(
           "ORA-01652: unable to extend temp segment in tablespace TOVEK_SPACE_PROBE: ") +
           full,
       1652},
      {"a table in the default tablespace", QStringLiteral("base/16384/16400"),
       QStringLiteral("ORA-01653: unable to extend segment in tablespace pg_default: ") + full,
       1653},
      // No tablespace has that number (any more): the number is all there is to tell.
      {"a tablespace the server no longer knows",
       QStringLiteral("pg_tblspc/4000000000/PG_15_202209061/16384/16400"),
       QStringLiteral("ORA-01653: unable to extend segment in tablespace oid 4000000000: ") + full,
       1653},
  };
  auto session = OpenTestSession();
  Exec(*session, QStringLiteral("drop table if exists space_probe"));
  Exec(*session, QStringLiteral("create table space_probe (id integer)"));
  const auto dropTable =
      qScopeGuard([&] { Exec(*session, QStringLiteral("drop table if exists space_probe")); });
  for (const FullDiskCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Exec(*session, QStringLiteral("insert into space_probe values (1)"));
    try {
      Exec(*session, QStringLiteral("do $$ begin raise exception using errcode = '53100', "
                                    "message = 'could not extend file \"%1\": No space left on "
                                    "device'; end $$")
                         .arg(c.File));
      ADD_FAILURE() << "no error";
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_TRUE(e.Message().startsWith(c.Text)) << e.Message().toStdString();
    }
    // Only the failed statement was undone: the work before it is still there.
    EXPECT_EQ(Scalar(*session, QStringLiteral("select count(*) from space_probe")).toInt(), 1);
    session->Rollback();
  }

  // DDL runs outside any transaction (it commits the work before it): its full disk is named too.
  Exec(*session,
       QStringLiteral("create or replace function space_probe_full() returns integer language "
                      "plpgsql as $$ begin raise exception using errcode = '53100', message = "
                      "'could not extend file \"%1\": No space left on device'; end $$")
           .arg(cases[0].File));
  const auto dropFunction = qScopeGuard([&] {
    Exec(*session, QStringLiteral("drop function if exists space_probe_full()"));
    Exec(*session, QStringLiteral("drop table if exists space_probe_ddl"));
  });
  try {
    Exec(*session, QStringLiteral("create table space_probe_ddl as select space_probe_full()"));
    ADD_FAILURE() << "no error";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), 1653);
    EXPECT_TRUE(e.Message().startsWith(cases[0].Text)) << e.Message().toStdString();
  }
}
