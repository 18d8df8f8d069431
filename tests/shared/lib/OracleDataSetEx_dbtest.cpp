// The dataset extension on the test cluster: allowed operations, the developer's own statements
// (presence by length, row identifiers in and out, values returned into fields), editing a
// join, the modified mark and its event, and the limits of numeric fields.
#include "../class/support/ClassDb.h"
#include "shared/lib/OracleDataSetEx.h"
#include "shared/lib/libDOA.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a committed ex_probe table with rows 1 and 2, and a dataset that is
// configured but left closed; rowid is the row's ctid as text, which later checks compare against
// the server's own ctid.
class OracleDataSetExTest : public ::testing::Test {
protected:
  // The table is dropped before it is created, so a table left behind by an interrupted run does
  // not make the create fail; the commit keeps the two rows through the rollback in TearDown.
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenClassSession();
    Exec(*Session, QStringLiteral("drop table if exists ex_probe"));
    Exec(*Session, QStringLiteral("create table ex_probe (id integer primary key, "
                                  "name varchar(20), amount numeric(10,2))"));
    Exec(*Session, QStringLiteral("insert into ex_probe values (1, 'one', 1), (2, 'two', 2)"));
    Session->Commit();
    DataSet.SetSession(Session.get());
    DataSet.SetSQL(QStringLiteral("select t.*, t.ctid::text as rowid from ex_probe t order by id"));
    DataSet.LockingMode = lmNone;
  }
  // Session stays null when SetUp returns before OpenClassSession, and then there is nothing to
  // close or drop; the dataset is closed before the rollback and the drop.
  void TearDown() override {
    if (Session) {
      DataSet.Close();
      Session->Rollback();
      Exec(*Session, QStringLiteral("drop table if exists ex_probe"));
    }
  }
  // Reads through the test's own session, so it also counts changes that session has not
  // committed.
  int count() { return Scalar(*Session, QStringLiteral("select count(*) from ex_probe")).toInt(); }

  std::unique_ptr<TOracleSession> Session;
  TOracleDataSetEx DataSet;
};

TEST_F(OracleDataSetExTest, ExcludedOperationsEndSilently) {
  // Each case leaves out exactly the operation it then calls; the call must end in EAbort with no
  // error shown, the dataset back in browse state and unmodified, and the table still at two rows.
  const struct {
    TODSOperations Allowed;
    const char *Call;
  } cases[] = {{opUpdate | opDelete, "insert"},
               {opInsert | opDelete, "edit"},
               {opInsert | opUpdate, "delete"}};
  for (const auto &c : cases) {
    DataSet.AllowOperations = c.Allowed;
    DataSet.Open();
    const QString call = QString::fromLatin1(c.Call);
    EXPECT_THROW(call == "insert" ? DataSet.Insert()
                 : call == "edit" ? DataSet.Edit()
                                  : DataSet.Delete(),
                 EAbort)
        << c.Call;
    EXPECT_EQ(DataSet.State(), dsBrowse) << c.Call;
    EXPECT_FALSE(DataSet.IsModified()) << c.Call;
    DataSet.Close();
  }
  EXPECT_EQ(count(), 2);
  // With all three operations allowed, the same delete goes through and removes row 1, leaving one
  // row.
  DataSet.AllowOperations = opInsert | opUpdate | opDelete;
  DataSet.Open();
  DataSet.Delete();
  EXPECT_EQ(count(), 1);
}

TEST_F(OracleDataSetExTest, StatementOfTenCharactersIsIgnoredAndOfElevenRun) {
  // "select 1;" and its line break make 10 characters: the generated delete runs. One more
  // character makes the harmless statement the one that runs, and the row stays.
  const struct {
    const char *Line;
    int RowsLeft;
  } cases[] = {{"select 1;", 1}, {"select 12;", 2}};
  for (const auto &c : cases) {
    // The line counts as a statement exactly when the row survives: "select 1;" is absent, so the
    // generated delete runs, while "select 12;" is present and replaces the delete.
    EXPECT_EQ(TOracleDataSetEx::StatementPresent({QString::fromLatin1(c.Line)}), c.RowsLeft == 2);
    // Both rows are restored before each case, because the first case deletes one.
    Exec(*Session, QStringLiteral("delete from ex_probe"));
    Exec(*Session, QStringLiteral("insert into ex_probe values (1, 'one', 1), (2, 'two', 2)"));
    Session->Commit();
    DataSet.SetSQLDelete({QString::fromLatin1(c.Line)});
    DataSet.Open();
    DataSet.Delete();
    EXPECT_EQ(count(), c.RowsLeft) << c.Line;
    DataSet.Close();
  }
}

TEST_F(OracleDataSetExTest, InsertHandsBackTheRowIdentifierThatTheUpdateBinds) {
  // The insert block hands the value 'row-' || 7 back through :o_row_id; after the Post, RowId()
  // must read it, and the later update binds it as :rowid, which gives the stored name
  // 'again@row-7'.
  DataSet.SetSQLInsert({QStringLiteral("begin"),
                        QStringLiteral("  insert into ex_probe (id, name) values (:id, :name);"),
                        QStringLiteral("  :o_row_id := 'row-' || :id;"), QStringLiteral("end;")});
  DataSet.SetSQLUpdate({QStringLiteral("begin"),
                        QStringLiteral("  update ex_probe set name = :name || '@' || :rowid"),
                        QStringLiteral("   where id = :id;"), QStringLiteral("end;")});
  DataSet.Open();
  DataSet.Append();
  DataSet.FieldByName(QStringLiteral("ID"))->SetAsInteger(7);
  DataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("seven"));
  DataSet.Post();
  EXPECT_EQ(DataSet.RowId(), QStringLiteral("row-7"));
  DataSet.Edit();
  DataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("again"));
  DataSet.Post();
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select name from ex_probe where id = 7")).toString(),
            QStringLiteral("again@row-7"));
  // ID is an integer field, so the update's :id variable must be typed otInteger.
  EXPECT_EQ(DataSet.ActionQuery(QLatin1Char('U'))
                ->VariableType(
                    DataSet.ActionQuery(QLatin1Char('U'))->VariableIndex(QStringLiteral("id"))),
            otInteger)
      << "variables take the type of the field of their name";
}

TEST_F(OracleDataSetExTest, ChangedVariablesReturnIntoFieldsOnlyWhenAsked) {
  // The block only rewrites its bind variables and writes nothing to the table, so each pass
  // reopens row 1 with amount 1; with the flag set the fields take back 'MIXED' and 1 * 2 = 2,
  // without it they keep 'mixed' and 1.
  DataSet.SetSQLUpdate(
      {QStringLiteral("begin :name := upper(:name); :amount := :amount * 2; end;")});
  for (bool returnInto : {false, true}) {
    DataSet.ReturnOutParamIntoField = returnInto;
    DataSet.Open();
    DataSet.Edit();
    DataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("mixed"));
    DataSet.Post();
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("NAME"))->AsString(),
              returnInto ? QStringLiteral("MIXED") : QStringLiteral("mixed"));
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("AMOUNT"))->AsFloat(), returnInto ? 2.0 : 1.0);
    DataSet.Close();
  }
}

TEST_F(OracleDataSetExTest, JoinBecomesEditableWithItsOwnStatements) {
  // Two aliases of one table in a join are not modifiable on their own; an update statement of the
  // developer's makes them modifiable, while ReadOnly, or a master that is closed or empty, makes
  // them unmodifiable again.
  DataSet.SetSQL(QStringLiteral("select a.id, b.name from ex_probe a join ex_probe b on b.id = "
                                "a.id order by a.id"));
  DataSet.Open();
  EXPECT_FALSE(DataSet.CanModify());
  DataSet.Close();
  DataSet.SetSQLUpdate({QStringLiteral("update ex_probe set name = :name where id = :id")});
  DataSet.Open();
  EXPECT_TRUE(DataSet.CanModify());
  DataSet.Edit();
  DataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("joined"));
  DataSet.Post();
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select name from ex_probe where id = 1")).toString(),
            QStringLiteral("joined"));
  DataSet.ReadOnly = true;
  EXPECT_FALSE(DataSet.CanModify());
  DataSet.ReadOnly = false;
  TOracleDataSetEx master;
  master.SetSession(Session.get());
  // No id is below zero, so once opened this master stays empty.
  master.SetSQL(QStringLiteral("select id from ex_probe where id < 0"));
  DataSet.Master = &master;
  EXPECT_FALSE(DataSet.CanModify()) << "master closed";
  master.Open();
  EXPECT_FALSE(DataSet.CanModify()) << "master empty";
  // Cleared before the local master is destroyed, so the fixture's dataset holds no pointer to it
  // when TearDown closes it.
  DataSet.Master = nullptr;
}

TEST_F(OracleDataSetExTest, ModifiedMarkFiresOnlyWhenItChanges) {
  QList<bool> events;
  // Each event records the mark as it stands after the change, so the list shows both the order
  // and the direction of the changes.
  DataSet.OnIsModifiedChange = [&](TOracleDataSet &) { events << DataSet.IsModified(); };
  DataSet.CachedUpdates = true;
  DataSet.Open();
  // Opening leaves the mark false, so it fires nothing.
  EXPECT_TRUE(events.isEmpty());
  DataSet.Append();
  DataSet.FieldByName(QStringLiteral("ID"))->SetAsInteger(3);
  DataSet.Post();
  EXPECT_EQ(events, QList<bool>({true}));
  DataSet.CancelUpdates();
  EXPECT_EQ(events, QList<bool>({true, false}));
  // The Edit, the Cancel and the Close together must add exactly one true and one false.
  DataSet.Edit();
  DataSet.Cancel();
  DataSet.Close();
  EXPECT_EQ(events, QList<bool>({true, false, true, false}));
  int filterEvents = 0;
  DataSet.OnFilteredChanged = [&](TOracleDataSet &) { ++filterEvents; };
  // Turning the filter on fires its own event exactly once.
  DataSet.SetFiltered(true);
  EXPECT_EQ(filterEvents, 1);
}

TEST_F(OracleDataSetExTest, NumericFieldsGetUniformLimits) {
  // Both passes check the same limits; only the acceptance of E and e depends on the flag.
  for (bool disallow : {true, false}) {
    DataSet.DisallowExponentSymbol = disallow;
    DataSet.Open();
    TField *amount = DataSet.FieldByName(QStringLiteral("AMOUNT"));
    TField *id = DataSet.FieldByName(QStringLiteral("ID"));
    // The numeric(10,2) column is read as a float field.
    EXPECT_EQ(amount->DataType(), ftFloat);
    EXPECT_FALSE(amount->IsValidChar(u'+'));
    EXPECT_FALSE(id->IsValidChar(u'+'));
    EXPECT_TRUE(id->IsValidChar(u'-'));
    EXPECT_EQ(amount->IsValidChar(u'E'), !disallow);
    EXPECT_EQ(amount->IsValidChar(u'e'), !disallow);
    DataSet.Edit();
    const struct {
      TField *Field;
      double Value;
      bool Accepted;
    } cases[] = {{amount, -99999999, true},   {amount, 99999999, true}, {amount, 100000000, false},
                 {amount, -100000000, false}, {id, 99999999, true},     {id, 100000000, false}};
    for (const auto &c : cases) {
      if (c.Accepted)
        EXPECT_NO_THROW(c.Field->SetAsFloat(c.Value)) << c.Value;
      else
        EXPECT_THROW(c.Field->SetAsFloat(c.Value), EDatabaseError) << c.Value;
    }
    // Cancel discards the accepted values before the next pass reopens the dataset.
    DataSet.Cancel();
    DataSet.Close();
  }
}

TEST(OracleDataSetExSettings, SessionAndDebugReachTheActionQueries) {
  // The session is never connected, so this test runs without the test cluster.
  TOracleSession session;
  TOracleDataSetEx dataSet;
  dataSet.SetSession(&session);
  dataSet.SetDebug(true);
  // Each of the five action letters needs its own query, and each query shares the dataset's
  // session and debug flag.
  for (QChar action : QStringLiteral("IUDLR")) {
    ASSERT_NE(dataSet.ActionQuery(action), nullptr) << QString(action).toStdString();
    EXPECT_EQ(dataSet.ActionQuery(action)->Session(), &session);
    EXPECT_TRUE(dataSet.ActionQuery(action)->OwnDebug());
  }
  // Any other letter gives no query.
  EXPECT_EQ(dataSet.ActionQuery(QLatin1Char('X')), nullptr);
  EXPECT_EQ(dataSet.AllowOperations, unsigned(opInsert | opUpdate | opDelete));
  EXPECT_FALSE(dataSet.ReturnOutParamIntoField);
  EXPECT_TRUE(dataSet.DisallowExponentSymbol);
}

// A cached apply that fails on a later record is rolled back; the records applied before it
// keep the identifiers of their committed rows, so the corrected apply runs through.
TEST_F(OracleDataSetExTest, ACorrectedApplyRunsAgainAfterARolledBackOne) {
  TPrivateStores stores;
  // Two mrOk answers are queued for the two applies; Shown collects what the dialog showed.
  stores.User->Answers = {mrOk, mrOk};
  // The check lets the first record's 10 through and refuses the second record's 60, so the apply
  // fails after one record has been applied.
  Exec(*Session, QStringLiteral("alter table ex_probe add constraint ex_probe_small "
                                "check (amount < 50)"));
  DataSet.CachedUpdates = true;
  DataSet.UpdatingTable = QStringLiteral("ex_probe");
  DataSet.Open();
  const QString firstRow = DataSet.RowId();
  DataSet.Edit();
  DataSet.FieldByName(QStringLiteral("AMOUNT"))->SetAsFloat(10);
  DataSet.Post();
  DataSet.Next();
  DataSet.Edit();
  DataSet.FieldByName(QStringLiteral("AMOUNT"))->SetAsFloat(60); // refused by the check
  DataSet.Post();
  EXPECT_FALSE(ApplyUpdatesWithDialog({&DataSet}, true));
  ASSERT_FALSE(stores.User->Shown.isEmpty()) << "the failure is shown";
  // The first record's 10 is gone as well: the whole apply was rolled back.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select string_agg(id || '=' || amount, ',' order "
                                            "by id) from ex_probe"))
                .toString(),
            QStringLiteral("1=1.00,2=2.00"))
      << "nothing of the failed apply stays";
  DataSet.First();
  EXPECT_EQ(DataSet.RowId(), firstRow) << "the committed row's identifier";
  // The failed changes stay in the cache, so they can be corrected and applied again.
  EXPECT_TRUE(DataSet.UpdatesPending());

  DataSet.Next();
  DataSet.Edit();
  DataSet.FieldByName(QStringLiteral("AMOUNT"))->SetAsFloat(20);
  DataSet.Post();
  // The dialogs shown so far, so that any new failure of the second apply would be caught.
  const int shown = int(stores.User->Shown.size());
  EXPECT_TRUE(ApplyUpdatesWithDialog({&DataSet}, true));
  EXPECT_EQ(int(stores.User->Shown.size()), shown) << "no second failure";
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select string_agg(id || '=' || amount, ',' order "
                                            "by id) from ex_probe"))
                .toString(),
            QStringLiteral("1=10.00,2=20.00"));
  // The cache now names the rows as they are: one more change applies to the right row.
  DataSet.First();
  // In PostgreSQL an update writes a new version of the row with a new ctid, so the committed
  // row's identifier must be read back after the apply; otherwise the next change would target the
  // old version.
  EXPECT_EQ(DataSet.RowId(), Scalar(*Session, QStringLiteral("select ctid::text from ex_probe "
                                                             "where id = 1"))
                                 .toString());
  DataSet.Edit();
  DataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("first"));
  DataSet.Post();
  EXPECT_TRUE(ApplyUpdatesWithDialog({&DataSet}, true));
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select name from ex_probe where id = 1")).toString(),
            QStringLiteral("first"));
}

} // namespace
