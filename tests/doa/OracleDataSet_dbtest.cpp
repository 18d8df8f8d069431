// The dataset over the test cluster: fields made from the columns, navigation, generated
// statements for direct and cached changes, the apply hook, filters, bookmarks and misuse.
#include "CaseName.h"
#include "DbSession.h"
#include "ScopedEnv.h"
#include "doa/OracleDataSet.h"
#include "doa/OracleError.h"

#include <QScopeGuard>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Each test starts from a committed three-row ds_probe table and a dataset over a query that adds
// the row's ctid as text under the name rowid, which the tests rely on to find rows again.
class OracleDataSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenTestSession();
    // Dropping first lets a run start clean after an earlier one failed before its TearDown.
    Exec(*Session, QStringLiteral("drop table if exists ds_probe"));
    Exec(*Session, QStringLiteral("create table ds_probe (id integer primary key, "
                                  "name varchar(20), amount numeric(10,2), made timestamp)"));
    Exec(*Session, QStringLiteral("insert into ds_probe values (1, 'one', 1.5, "
                                  "timestamp '2024-01-02 03:04:05'), (2, 'two', null, null), "
                                  "(3, 'three', 3.25, null)"));
    // Committed, so a Rollback inside a test or in TearDown cannot take the three rows away.
    Session->Commit();
    DataSet.SetSession(Session.get());
    DataSet.SetSQL(QStringLiteral("select t.*, t.ctid::text as rowid from ds_probe t order by id"));
  }
  void TearDown() override {
    // Session stays null if SetUp returned before opening it, and then there is nothing to close
    // or drop.
    if (Session) {
      DataSet.Close();
      // The rollback undoes whatever a test left uncommitted before the table is dropped.
      Session->Rollback();
      Exec(*Session, QStringLiteral("drop table if exists ds_probe"));
    }
  }
  QVariant scalar(const char *Sql) { return Scalar(*Session, QString::fromUtf8(Sql)); }

  std::unique_ptr<TOracleSession> Session;
  TOracleDataSet DataSet;
};

TEST_F(OracleDataSetTest, FieldsFollowTheColumnsAndNavigationWalksTheRows) {
  DataSet.Open();
  ASSERT_EQ(DataSet.FieldCount(), 4) << "the row identifier is not a field";
  // Column names come back in upper case, numeric(10,2) is expected as a float field and timestamp
  // as a date-time field.
  const struct {
    const char *Name;
    TFieldType Type;
  } fields[] = {{"ID", ftInteger}, {"NAME", ftString}, {"AMOUNT", ftFloat}, {"MADE", ftDateTime}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(DataSet.Fields(i)->FieldName, QString::fromLatin1(fields[i].Name));
    EXPECT_EQ(DataSet.Fields(i)->DataType(), fields[i].Type) << fields[i].Name;
  }
  // FieldByName matches without regard to case: the lower-case name finds NAME, whose size is the
  // varchar length of 20.
  EXPECT_EQ(DataSet.FieldByName(QStringLiteral("name"))->Size(), 20);
  EXPECT_THROW(DataSet.FieldByName(QStringLiteral("missing")), EDatabaseError);
  EXPECT_EQ(DataSet.RecordCount(), 3);
  QStringList seen;
  // Row 2 has a null amount, which shows as an empty string in the joined text.
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
    seen << DataSet.FieldByName(QStringLiteral("Name"))->AsString() + QLatin1Char('=') +
                DataSet.FieldByName(QStringLiteral("AMOUNT"))->AsString();
  EXPECT_EQ(seen, QStringList({"one=1.5", "two=", "three=3.25"}));
  DataSet.First();
  // The timestamp is shown day first with dots, seconds kept.
  EXPECT_EQ(DataSet.FieldByName(QStringLiteral("MADE"))->AsString(),
            QStringLiteral("02.01.2024 03:04:05"));
  EXPECT_FALSE(DataSet.RowId().isEmpty());
  DataSet.Last();
  EXPECT_EQ(DataSet.RecNo(), 3);
  DataSet.Close();
  EXPECT_EQ(DataSet.FieldCount(), 0) << "fields made at open are freed at close";
  EXPECT_EQ(DataSet.RecordCount(), 0);
}

TEST_F(OracleDataSetTest, DirectChangesRunGeneratedStatementsAndCommit) {
  DataSet.Open();
  DataSet.Append();
  DataSet.FieldByName(QStringLiteral("ID"))->SetAsInteger(4);
  // The name holds a single quote, which the generated insert must carry through to the table
  // intact.
  DataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("four's"));
  // Without cached updates, Post runs the generated insert at once, and the session is expected to
  // be outside a transaction afterwards.
  DataSet.Post();
  EXPECT_FALSE(Session->InTransaction()) << "committed on post";
  EXPECT_EQ(scalar("select name from ds_probe where id = 4").toString(), QStringLiteral("four's"));
  EXPECT_FALSE(DataSet.RowId().isEmpty()) << "the insert hands back the new row identifier";

  // Two updates in a row: the second finds the row by the identifier the first returned.
  for (const char *amount : {"7.5", "8,25"}) {
    DataSet.Edit();
    // The second amount uses a decimal comma and is expected to be read as 8.25, just as the dot
    // in 7.5 is read.
    DataSet.FieldByName(QStringLiteral("AMOUNT"))->SetAsString(QString::fromLatin1(amount));
    DataSet.Post();
  }
  EXPECT_DOUBLE_EQ(scalar("select amount from ds_probe where id = 4").toDouble(), 8.25);
  // The name is unchanged after the two updates, so editing AMOUNT writes NAME back as it was.
  EXPECT_EQ(scalar("select name from ds_probe where id = 4").toString(), QStringLiteral("four's"));

  DataSet.First();
  // Deleting row 1 removes it from the table and the dataset: three of the four rows remain and
  // the cursor lands on the row that followed, id 2.
  DataSet.Delete();
  EXPECT_EQ(scalar("select count(*) from ds_probe where id = 1").toInt(), 0);
  EXPECT_EQ(DataSet.RecordCount(), 3);
  EXPECT_EQ(DataSet.FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
}

TEST_F(OracleDataSetTest, CachedChangesWaitForApplyAndCanBeUndone) {
  DataSet.CachedUpdates = true;
  DataSet.Open();
  // With CachedUpdates on, the edit, the delete and the append below are held by the dataset, so
  // the table still has the old name for row 1.
  DataSet.Edit();
  DataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("uno"));
  DataSet.Post();
  DataSet.Next();
  DataSet.Delete();
  DataSet.Append();
  DataSet.FieldByName(QStringLiteral("ID"))->SetAsInteger(9);
  DataSet.Post();
  EXPECT_TRUE(DataSet.UpdatesPending());
  EXPECT_EQ(scalar("select name from ds_probe where id = 1").toString(), QStringLiteral("one"));

  // CancelUpdates drops all three held changes: the dataset again shows the three rows as read, in
  // their order, and the appended id 9 is gone.
  DataSet.CancelUpdates();
  EXPECT_FALSE(DataSet.UpdatesPending());
  QStringList names;
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
    names << DataSet.FieldByName(QStringLiteral("NAME"))->AsString();
  EXPECT_EQ(names, QStringList({"one", "two", "three"}));

  DataSet.First();
  DataSet.Edit();
  DataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("uno"));
  DataSet.Post();
  DataSet.Last();
  DataSet.Delete();
  DataSet.ApplyUpdates();
  EXPECT_TRUE(DataSet.UpdatesPending()) << "the cache stays until the changes are confirmed";
  // CommitUpdates clears the cache, and the table is checked only after Session->Commit ends the
  // work ApplyUpdates sent.
  DataSet.CommitUpdates();
  EXPECT_FALSE(DataSet.UpdatesPending());
  Session->Commit();
  // Row 1 renamed and row 3 deleted leave uno and two.
  EXPECT_EQ(scalar("select string_agg(name, ',' order by id) from ds_probe").toString(),
            QStringLiteral("uno,two"));
}

TEST_F(OracleDataSetTest, ApplyHookReplacesTheGeneratedStatement) {
  QStringList actions;
  // The hook sees each change with the dataset positioned on its row; setting Applied to true is
  // expected to keep any generated statement from reaching the table.
  DataSet.OnApplyRecord = [&](TOracleDataSet &D, QChar Action, bool &Applied, QString &NewRowId) {
    actions << QString(Action) + D.FieldByName(QStringLiteral("ID"))->AsString();
    Applied = true;
    NewRowId = QStringLiteral("hook");
  };
  DataSet.LockingMode = lmNone;
  DataSet.Open();
  DataSet.Edit();
  DataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("changed"));
  DataSet.Post();
  DataSet.Delete();
  // Each entry is the action letter followed by the row's ID: the edit and then the delete of row
  // 1.
  EXPECT_EQ(actions, QStringList({"U1", "D1"}));
  EXPECT_EQ(scalar("select count(*) from ds_probe").toInt(), 3) << "nothing generated ran";
}

TEST_F(OracleDataSetTest, RefreshReadsTheRowAgainAndLockHoldsIt) {
  // The default comes from the server, not the dataset: the append below leaves AMOUNT unset.
  Exec(*Session, QStringLiteral("alter table ds_probe alter column amount set default 42"));
  DataSet.Open();
  DataSet.Append();
  DataSet.FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
  DataSet.Post();
  EXPECT_EQ(DataSet.FieldByName(QStringLiteral("AMOUNT"))->AsFloat(), 42.0)
      << "the insert reads back what the table stored, the server's default included";
  Exec(*Session, QStringLiteral("update ds_probe set amount = 43 where id = 5"));
  EXPECT_THROW(DataSet.RefreshRecord(), EDatabaseError)
      << "the row no longer holds what the record read";
  // The rollback undoes the change to 43, so the row again matches the record and the refresh
  // succeeds.
  Session->Rollback();
  DataSet.RefreshRecord();
  EXPECT_EQ(DataSet.FieldByName(QStringLiteral("AMOUNT"))->AsFloat(), 42.0);
  // Lock is expected to leave a transaction open, and the commit ends it before the row is changed
  // below.
  DataSet.Lock();
  EXPECT_TRUE(Session->InTransaction()) << "the lock holds a transaction open";
  Session->Commit();

  // A row changed behind the dataset's back is no longer the row it read.
  Exec(*Session, QStringLiteral("update ds_probe set name = 'other' where id = 5"));
  // Unlike the rolled-back change, this one stays, so both refresh and lock find a row that
  // differs from the record.
  EXPECT_THROW(DataSet.RefreshRecord(), EDatabaseError);
  EXPECT_THROW(DataSet.Lock(), EDatabaseError);
}

// Oracle's exported DDL quotes every name in upper case: the table and its columns are the ones
// the unquoted names give, and a grid over the table edits them.
TEST_F(OracleDataSetTest, AGridEditsATableMadeWithQuotedUpperCaseNames) {
  Exec(*Session, QStringLiteral("drop table if exists probe_grid"));
  // The pg_attribute check below expects the stored column names id and note in lower case, the
  // same names the unquoted insert uses.
  Exec(*Session, QStringLiteral("create table \"PROBE_GRID\" (\"ID\" integer primary key, "
                                "\"NOTE\" varchar(20))"));
  Exec(*Session, QStringLiteral("insert into probe_grid (id, note) values (1, 'one')"));
  Session->Commit();
  EXPECT_EQ(scalar("select string_agg(attname, ',' order by attnum) from pg_attribute where "
                   "attrelid = 'probe_grid'::regclass and attnum > 0")
                .toString(),
            QStringLiteral("id,note"));
  TOracleDataSet grid;
  grid.SetSession(Session.get());
  // The grid reads through the unquoted name while the final check reads through the quoted one;
  // both must reach the same table.
  grid.SetSQL(QStringLiteral("select t.*, t.ctid::text as rowid from probe_grid t"));
  grid.Open();
  grid.Edit();
  grid.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("edited"));
  grid.Post();
  grid.Append();
  grid.FieldByName(QStringLiteral("ID"))->SetAsInteger(2);
  grid.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("two"));
  grid.Post();
  grid.Close();
  EXPECT_EQ(scalar("select string_agg(id || '=' || note, ',' order by id) from \"PROBE_GRID\"")
                .toString(),
            QStringLiteral("1=edited,2=two"));
  Exec(*Session, QStringLiteral("drop table probe_grid"));
}

TEST_F(OracleDataSetTest, MisuseIsRefusedWithAMessage) {
  TOracleDataSet join;
  join.SetSession(Session.get());
  // A self-join of two tables gives a dataset that cannot be modified, even though it carries a
  // rowid column.
  join.SetSQL(QStringLiteral("select a.id, b.name, a.ctid::text as rowid from ds_probe a "
                             "join ds_probe b on b.id = a.id"));
  join.Open();
  EXPECT_FALSE(join.CanModify());
  EXPECT_THROW(join.Edit(), EDatabaseError);

  DataSet.Open();
  EXPECT_TRUE(DataSet.CanModify());
  TField *id = DataSet.FieldByName(QStringLiteral("ID"));
  // A field takes values only between Edit or Append and Post.
  EXPECT_THROW(id->SetAsInteger(5), EDatabaseError) << "not in edit mode";
  DataSet.Edit();
  // The text is not an integer, so the conversion fails with EConvertError rather than a database
  // error.
  EXPECT_THROW(id->SetAsString(QStringLiteral("x1")), EConvertError);
  // Required with a cleared value makes Post refuse, and Cancel then gives back the value read, 1.
  id->Required = true;
  id->Clear();
  EXPECT_THROW(DataSet.Post(), EDatabaseError);
  DataSet.Cancel();
  EXPECT_EQ(id->AsInteger(), 1);

  // ReadOnly alone turns CanModify off, so Delete is refused though the query is over one table.
  DataSet.ReadOnly = true;
  EXPECT_FALSE(DataSet.CanModify());
  EXPECT_THROW(DataSet.Delete(), EDatabaseError);

  TOracleDataSet dml;
  dml.SetSession(Session.get());
  // A statement that gives no rows cannot be opened as a dataset, and the failed Open leaves it
  // inactive.
  dml.SetSQL(QStringLiteral("update ds_probe set name = name"));
  EXPECT_THROW(dml.Open(), EDatabaseError);
  EXPECT_FALSE(dml.Active());
  TOracleDataSet missing;
  missing.SetSession(Session.get());
  missing.SetSQL(QStringLiteral("select * from ds_probe_missing"));
  // A missing table fails on the server, so the error is EOracleError rather than the dataset's
  // own EDatabaseError.
  EXPECT_THROW(missing.Open(), EOracleError);
}

TEST_F(OracleDataSetTest, FilterAndBookmarksSurviveAReopen) {
  DataSet.OnFilterRecord = [](TOracleDataSet &D, bool &Accept) {
    // The filter reads the current record's fields and refuses row 2.
    Accept = D.FieldByName(QStringLiteral("ID"))->AsInteger() != 2;
  };
  DataSet.Open();
  DataSet.SetFiltered(true);
  EXPECT_EQ(DataSet.RecordCount(), 2);
  // With row 2 filtered out, Next from row 1 goes straight to row 3.
  DataSet.Next();
  EXPECT_EQ(DataSet.FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
  // The bookmark must find row 3 again after a reopen reads the rows anew, and must stop being
  // valid once row 3 is deleted.
  const TBookmark mark = DataSet.GetBookmark();
  DataSet.Close();
  DataSet.Open();
  ASSERT_TRUE(DataSet.BookmarkValid(mark));
  DataSet.GotoBookmark(mark);
  EXPECT_EQ(DataSet.FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
  DataSet.SetFiltered(false);
  EXPECT_EQ(DataSet.RecordCount(), 3);
  // The delete is uncommitted but runs in the dataset's own session, so the reopened query no
  // longer sees row 3.
  Exec(*Session, QStringLiteral("delete from ds_probe where id = 3"));
  DataSet.Close();
  DataSet.Open();
  EXPECT_FALSE(DataSet.BookmarkValid(mark)) << "its row is gone";
}

TEST_F(OracleDataSetTest, FieldsAddedInCodeStayAndKeepTheirOwnValues) {
  auto extra = std::make_unique<TField>(ftString);
  extra->FieldName = QStringLiteral("NOTE");
  // A field named in lower case with a type other than its column's: ID is an integer column but
  // this field is ftFloat.
  auto id = std::make_unique<TField>(ftFloat);
  id->FieldName = QStringLiteral("id");
  DataSet.AttachField(std::move(id));
  DataSet.AttachField(std::move(extra));
  auto twice = std::make_unique<TField>(ftString);
  twice->FieldName = QStringLiteral("Note");
  // Names clash without regard to case, so Note collides with NOTE.
  EXPECT_THROW(DataSet.AttachField(std::move(twice)), EDatabaseError);
  DataSet.Open();
  // Once fields are attached, Open makes none from the columns, so NAME, AMOUNT and MADE are not
  // fields.
  ASSERT_EQ(DataSet.FieldCount(), 2) << "only the fields added are used";
  EXPECT_EQ(DataSet.Fields(0)->AsFloat(), 1.0);
  // ID is tied to the first column while NOTE, matching no column, gets FieldNo 0 and stays null.
  EXPECT_EQ(DataSet.Fields(0)->FieldNo(), 1);
  EXPECT_EQ(DataSet.Fields(1)->FieldNo(), 0);
  EXPECT_TRUE(DataSet.Fields(1)->IsNull());
  auto late = std::make_unique<TField>(ftString);
  late->FieldName = QStringLiteral("LATE");
  // Fields cannot be attached while the dataset is open.
  EXPECT_THROW(DataSet.AttachField(std::move(late)), EDatabaseError);
  DataSet.Close();
  // Attached fields survive Close, unlike the ones Open makes from the columns.
  EXPECT_EQ(DataSet.FieldCount(), 2);
}

} // namespace

namespace {

// A value of one column as a script leaves it, how the dataset shows it in each date style
// the session may be in, and how it compares after an edit of another column.
struct TStoredCase {
  // The column's SQL type, placed into the create statement.
  const char *Type;
  // The value as written into the insert and the later comparison; strings and special values
  // carry their own quotes.
  const char *Literal;
  // What AsString is expected to give in the ISO date style.
  const char *ShownIso;
  const char *ShownGerman; // nullptr: as in ISO
};

// Names each case in test output by its type and literal.
void PrintTo(const TStoredCase &Case, std::ostream *Out) {
  *Out << Case.Type << " " << Case.Literal;
}

// The parameter pairs a case with whether the session uses the German date format.
class StoredValue : public ::testing::TestWithParam<std::tuple<TStoredCase, bool>> {};

} // namespace

// On Kyiv time over a session in UTC, in the ISO and the German date style: the value is shown
// as stored, nothing of it changes when another column of its row is saved, and the save is
// not refused as a row another user changed.
TEST_P(StoredValue, IsShownAsStoredAndKeptWhenItsRowIsSaved) {
  TOVEK_REQUIRE_DB();
  const auto &[c, german] = GetParam();
  // TZ is set in the process so times are shown in a zone other than the session's UTC, and tzset
  // makes the C library take the new value.
  std::optional<ScopedEnv> tz(std::in_place, "TZ", QByteArray("Europe/Kyiv"));
  tzset();
  // The guard destroys the ScopedEnv and calls tzset again when the test ends, even after a failed
  // expectation.
  const auto zoneBack = qScopeGuard([&tz] {
    tz.reset();
    tzset();
  });
  auto session = OpenTestSession();
  // With the session in UTC, 04:08:00.5+00 in July is expected as 07:08:00.5, three hours on, and
  // 10:00 in January as 12:00, two hours on: the display follows the process zone in summer and
  // winter.
  Exec(*session, QStringLiteral("alter session set time_zone = 'UTC'"));
  // Only the BC date case gives a different German form; the other cases expect the same text in
  // both styles.
  if (german)
    Exec(*session, QStringLiteral("alter session set nls_date_format = 'dd.mm.yyyy hh24:mi:ss'"));
  Exec(*session, QStringLiteral("drop table if exists ds_stored"));
  Exec(*session, QStringLiteral("create table ds_stored (note varchar(10), v %1)")
                     .arg(QString::fromLatin1(c.Type)));
  Exec(*session,
       QStringLiteral("insert into ds_stored values ('a', %1)").arg(QString::fromUtf8(c.Literal)));
  session->Commit();
  // Set up after the table exists, so the rollback and drop run even when an expectation below
  // fails.
  const auto dropped = qScopeGuard([&session] {
    session->Rollback();
    Exec(*session, QStringLiteral("drop table if exists ds_stored"));
  });
  TOracleDataSet data;
  data.SetSession(session.get());
  data.LockingMode = lmNone;
  data.SetSQL(QStringLiteral("select t.note, t.v, t.ctid::text as rowid from ds_stored t"));
  data.Open();
  // The German text is used only when that style is on and the case provides one.
  const char *shown = german && c.ShownGerman ? c.ShownGerman : c.ShownIso;
  EXPECT_EQ(data.FieldByName(QStringLiteral("V"))->AsString(), QString::fromUtf8(shown));
  data.Edit();
  data.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("b"));
  // The edit of NOTE must be posted even when V holds NaN, an infinity, an empty string or a
  // fractional timestamp.
  EXPECT_NO_THROW(data.Post());
  // The count is 1 only if V still equals the literal after the save, so a value rounded or
  // shifted on the way back fails here.
  EXPECT_EQ(Scalar(*session, QStringLiteral("select count(*) from ds_stored where note = 'b' "
                                            "and v is not distinct from %1")
                                 .arg(QString::fromUtf8(c.Literal)))
                .toLongLong(),
            1)
      << "the value as stored";
  EXPECT_EQ(data.FieldByName(QStringLiteral("V"))->AsString(), QString::fromUtf8(shown))
      << "read back as stored";
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredValue,
    ::testing::Combine(
        ::testing::Values(
            TStoredCase{"float8", "0.30000000000000004", "0.30000000000000004", nullptr},
            TStoredCase{"float8", "1e-05", "1e-05", nullptr},
            TStoredCase{"numeric", "'NaN'", "NaN", nullptr},
            TStoredCase{"numeric", "0.00001", "0.00001", nullptr},
            TStoredCase{"numeric(20,0)", "12345678901234567890", "12345678901234567890", nullptr},
            TStoredCase{"bigint", "1234567890123456789", "1234567890123456789", nullptr},
            TStoredCase{"varchar(5)", "''", "", nullptr},
            TStoredCase{"timestamptz", "'2024-07-01 04:08:00.5+00'", "01.07.2024 07:08:00.5",
                        nullptr},
            TStoredCase{"timestamptz", "'2024-01-15 10:00:00.123456+00'",
                        "15.01.2024 12:00:00.123456", nullptr},
            TStoredCase{"timestamp", "'2024-03-31 03:30:00'", "31.03.2024 03:30:00", nullptr},
            TStoredCase{"timestamp", "'-infinity'", "-infinity", nullptr},
            TStoredCase{"date", "'0044-03-15 BC'", "0044-03-15 BC", "15.03.0044 BC"}),
        ::testing::Bool()),
    [](const auto &Info) {
      // CaseName turns the printed case into a name gtest accepts, and the suffix tells the two
      // date styles apart.
      return CaseName(::testing::PrintToString(std::get<0>(Info.param))) +
             (std::get<1>(Info.param) ? "_German" : "_ISO");
    });

namespace {

// Two tables of the same rows: an edit meant for ds_t1 that reached ds_t2 would succeed there.
class UpdatingTableTest : public ::testing::TestWithParam<const char *> {
protected:
  // Both tables hold the same row 1, so an update sent to the wrong table would also change one
  // row; only the reads at the end tell them apart.
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenTestSession();
    for (const char *table : {"ds_t1", "ds_t2"}) {
      Exec(*Session, QStringLiteral("drop table if exists %1").arg(QString::fromLatin1(table)));
      Exec(*Session, QStringLiteral("create table %1 (id integer, name varchar(20))")
                         .arg(QString::fromLatin1(table)));
      Exec(*Session,
           QStringLiteral("insert into %1 values (1, 'one')").arg(QString::fromLatin1(table)));
    }
    Session->Commit();
  }
  void TearDown() override {
    if (Session) {
      Session->Rollback();
      Exec(*Session, QStringLiteral("drop table if exists ds_t1, ds_t2"));
    }
  }
  std::unique_ptr<TOracleSession> Session;
};

} // namespace

// The words "from ds_t2 where" inside a literal, a quoted name or a comment are no part of the
// statement: the edit lands in ds_t1.
TEST_P(UpdatingTableTest, TheTableIsTheOneTheStatementReads) {
  TOracleDataSet data;
  data.SetSession(Session.get());
  data.LockingMode = lmNone;
  data.SetSQL(QString::fromUtf8(GetParam()));
  data.Open();
  ASSERT_TRUE(data.CanModify()) << "ds_t1 is found as the one table";
  data.Edit();
  data.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("changed"));
  data.Post();
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select name from ds_t1")).toString(),
            QStringLiteral("changed"));
  // ds_t2 must still hold its original name.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select name from ds_t2")).toString(),
            QStringLiteral("one"));
}

// Each query names ds_t2 only in a string literal, a block comment, a line comment, a quoted alias
// or a subquery; the subquery really reads ds_t2, yet the table to update is the one in the outer
// FROM.
INSTANTIATE_TEST_SUITE_P(
    Queries, UpdatingTableTest,
    ::testing::Values("select t.ctid::text as rowid, 'x from ds_t2 where' c, t.* from ds_t1 t",
                      "select t.ctid::text as rowid, /* from ds_t2 where */ t.* from ds_t1 t",
                      "select t.ctid::text as rowid, t.* from ds_t1 t -- from ds_t2 where",
                      "select t.ctid::text as rowid, t.id \"x from ds_t2 where\", t.name from "
                      "ds_t1 t",
                      "select t.ctid::text as rowid, (select 1 from ds_t2 where id = 1) c, t.* "
                      "from ds_t1 t where t.id = 1 order by t.id"),
    [](const auto &Info) { return "query" + std::to_string(Info.index + 1); });

// What the server computes from other columns is refused in the user's words, before any
// statement (the server's own refusal is English), and the row keeps its values.
TEST_F(OracleDataSetTest, AValueTypedIntoAGeneratedColumnIsRefused) {
  // A stored generated column of amount times two; row 1's amount of 1.5 gives 3.
  Exec(*Session, QStringLiteral("alter table ds_probe add column twice numeric generated always "
                                "as (amount * 2) stored"));
  Session->Commit();
  DataSet.Open();
  DataSet.Edit();
  // The field accepts the value; the refusal comes only at Post.
  DataSet.FieldByName(QStringLiteral("TWICE"))->SetAsString(QStringLiteral("7"));
  try {
    DataSet.Post();
    ADD_FAILURE() << "the post went through";
  } catch (const EDatabaseError &E) {
    // The message is the dataset's own and names the column.
    EXPECT_EQ(E.Message(),
              QStringLiteral("Поле \"TWICE\" обчислює база даних: змінити його не можна"));
  }
  DataSet.Cancel();
  // After Cancel the table is as before: TWICE for row 1 stays 3.
  EXPECT_EQ(scalar("select twice from ds_probe where id = 1").toDouble(), 3.0);
}
