// Queries against the test cluster: binds, blocks with in and out variables, what a statement
// did, column metadata in Oracle terms, session settings and the debug hook.
#include "DbSession.h"
#include "doa/OracleError.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Each test gets its own session, and the debug hook is reset before and after so a hook set by
// one test never sees another's queries.
class OracleQueryTest : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenTestSession();
    ResetOracleQueryDebugHook();
  }
  void TearDown() override { ResetOracleQueryDebugHook(); }
  std::unique_ptr<TOracleSession> Session;
};

// What each kind of statement reports is held by the script runner's golden run over every
// kind; here only what one query reports across a success and a failure.
TEST_F(OracleQueryTest, FailedStatementReportsItsOwnKindAndNoRows) {
  Exec(*Session, QStringLiteral("drop table if exists fc_probe"));
  Exec(*Session, QStringLiteral("create table fc_probe (id integer primary key)"));
  TOracleQuery q(Session.get());
  q.SetSQL(QStringLiteral("insert into fc_probe select g from generate_series(1, 3) g"));
  q.Execute();
  EXPECT_EQ(q.FunctionType(), 3); // insert
  EXPECT_EQ(q.RowsProcessed(), 3);
  q.SetSQL(QStringLiteral("delete from fc_probe where id = 1 / 0"));
  // Division by zero fails on the server while the statement runs; the query still reports the
  // kind of text it was given, with no rows.
  EXPECT_THROW(q.Execute(), EOracleError);
  EXPECT_EQ(q.FunctionType(), 9); // delete
  EXPECT_EQ(q.RowsProcessed(), 0);
  q.SetSQL(QStringLiteral("with x as (select 1) select * from x"));
  q.Execute();
  EXPECT_EQ(q.FunctionType(), 4); // known by the server's answer: a select
  // The with-query returns one row, counted as one processed.
  EXPECT_EQ(q.RowsProcessed(), 1);
}

TEST_F(OracleQueryTest, ColumnMetadataInOracleTerms) {
  Exec(*Session, QStringLiteral("drop table if exists meta_probe"));
  Exec(*Session, QStringLiteral("create table meta_probe (amount numeric(10,2), name varchar(100), "
                                "remark text, made timestamp, picture bytea, counter integer)"));
  TOracleQuery q(Session.get());
  q.SetSQL(QStringLiteral("select * from meta_probe"));
  q.Execute();
  // numeric(10,2) gives precision 10 and scale 2, varchar(100) a size of 100, text and bytea the
  // large-object types, timestamp a size of 7, and integer a precision of 10.
  struct TCase {
    const char *Name;
    int Type, Size, Precision, Scale;
  } cases[] = {{"AMOUNT", otFloat, 0, 10, 2}, {"NAME", otString, 100, 0, 0},
               {"REMARK", otCLOB, 0, 0, 0},   {"MADE", otDate, 7, 0, 0},
               {"PICTURE", otBLOB, 0, 0, 0},  {"COUNTER", otInteger, 0, 10, 0}};
  ASSERT_EQ(q.FieldCount(), 6);
  // The table is empty, so the columns must be known right after Execute without any row.
  EXPECT_TRUE(q.Eof());
  for (int i = 0; i < 6; ++i) {
    const TCase &c = cases[i];
    EXPECT_EQ(q.FieldName(i), QString::fromLatin1(c.Name));
    // FieldIndex matches the lower-case name to the upper-case column name.
    EXPECT_EQ(q.FieldIndex(QString::fromLatin1(c.Name).toLower()), i) << c.Name;
    EXPECT_EQ(q.FieldType(i), c.Type) << c.Name;
    EXPECT_EQ(q.FieldSize(i), c.Size) << c.Name;
    EXPECT_EQ(q.FieldPrecision(i), c.Precision) << c.Name;
    EXPECT_EQ(q.FieldScale(i), c.Scale) << c.Name;
  }
  // An unknown name gives -1 from FieldIndex, while Field throws for it.
  EXPECT_EQ(q.FieldIndex(QStringLiteral("missing")), -1);
  EXPECT_THROW(q.Field(QStringLiteral("missing")), EDOAError);
  Exec(*Session, QStringLiteral("drop table meta_probe"));
}

TEST_F(OracleQueryTest, VariablesBindByTypeAndComeBackAsValues) {
  TOracleQuery q(Session.get());
  // Every value is bound, so the text with a quote, a semicolon and a comment marker reaches the
  // server as a value and never as statement text; :s appears twice under one declaration.
  q.SetSQL(QStringLiteral("select :s as s, :i + 1 as i, :f * 2 as f, "
                          "cast(:d as timestamp) as d, :n as n, :b as b, :s || '!' as again "
                          "from dual"));
  // A name may be given with or without its colon and in any case: :S and s are one variable, and
  // VariableName keeps the form it was declared with.
  q.DeclareVariable(QStringLiteral(":S"), otString);
  q.DeclareVariable(QStringLiteral("i"), otInteger);
  q.DeclareVariable(QStringLiteral("f"), otFloat);
  q.DeclareVariable(QStringLiteral("d"), otDate);
  q.DeclareVariable(QStringLiteral("n"), otString);
  q.DeclareVariable(QStringLiteral("b"), otBLOB);
  const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 10));
  q.SetVariable(QStringLiteral("s"), QStringLiteral("Ґанок'; drop table dual; --"));
  q.SetVariable(QStringLiteral("I"), 41);
  q.SetVariable(QStringLiteral("f"), 1.25);
  q.SetVariable(QStringLiteral("d"), when);
  // An empty QVariant binds SQL NULL.
  q.SetVariable(QStringLiteral("n"), QVariant());
  // The blob holds a zero byte and 0xff, so it must travel as bytes, not as text.
  q.SetVariable(QStringLiteral("b"), QByteArray("\x00\x01\xff", 3));
  q.Execute();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Field(QStringLiteral("s")).toString(), QStringLiteral("Ґанок'; drop table dual; --"));
  EXPECT_EQ(q.Field(QStringLiteral("i")).toLongLong(), 42);
  EXPECT_DOUBLE_EQ(q.Field(QStringLiteral("f")).toDouble(), 2.5);
  EXPECT_EQ(q.Field(QStringLiteral("d")).toDateTime(), when);
  EXPECT_TRUE(q.Field(QStringLiteral("n")).isNull());
  EXPECT_TRUE(q.FieldIsNull(4));
  EXPECT_EQ(q.Field(QStringLiteral("b")).toByteArray(), QByteArray("\x00\x01\xff", 3));
  EXPECT_EQ(q.Field(6).toString(), QStringLiteral("Ґанок'; drop table dual; --!"));
  EXPECT_EQ(q.VariableName(0), QStringLiteral(":S"));
  // dual still has its one row: the text in :s ran as nothing.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select count(*) from dual")).toInt(), 1);
}

// A q-quote whose delimiter lies outside the basic plane (two units of the query's UTF-16 text)
// ends where Oracle ends it, so the server gets the text it holds and nothing after it.
TEST_F(OracleQueryTest, QQuoteDelimitedOutsideTheBasicPlaneGivesTheTextItHolds) {
  const struct {
    const char *What;
    const char *Sql;
    const char *Text;
  } cases[] = {
      {"closed by the same character",
       "select q'\U0001D11Eit's -- no comment \U0001D11E' as t from dual", "it's -- no comment "},
      {"not closed by a character sharing its first half",
       "select q'\U0001D11Ea\U0001D11F'b\U0001D11E' as t from dual", "a\U0001D11F'b"},
  };
  // In the first case the apostrophe and the -- inside the quote stay text; in the second the
  // inner character shares only its first UTF-16 unit with the delimiter, so the quote must not
  // close there.
  for (const auto &c : cases)
    EXPECT_EQ(Scalar(*Session, QString::fromUtf8(c.Sql)).toString().toStdString(), c.Text)
        << c.What;
}

TEST_F(OracleQueryTest, UnknownAndUndeclaredVariablesAreClearErrors) {
  TOracleQuery q(Session.get());
  q.SetSQL(QStringLiteral("select :known, :unknown from dual"));
  q.DeclareVariable(QStringLiteral("known"), otString);
  // A variable that was never declared is refused at once, before any statement runs.
  EXPECT_THROW(q.SetVariable(QStringLiteral("nothing"), 1), EDOAError);
  EXPECT_THROW(q.GetVariable(QStringLiteral("nothing")), EDOAError);
  try {
    // :unknown is used without being declared, so Execute must fail with oraNotAllVariablesBound.
    q.Execute();
    FAIL() << "undeclared variable accepted";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraNotAllVariablesBound);
  }
  // The session still works after that failure.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select 1 from dual")).toInt(), 1);
}

TEST_F(OracleQueryTest, BlockGivesOutVariablesBack) {
  TOracleQuery q(Session.get());
  q.SetSQL(QStringLiteral("begin\n  :result := 5;\nend;"));
  // Declared as a string, the out value comes back as the text 5 though the block assigns a
  // number.
  q.DeclareVariable(QStringLiteral("result"), otString);
  q.Execute();
  EXPECT_EQ(q.GetVariable(QStringLiteral("result")), QVariant(QStringLiteral("5")));

  TOracleQuery two(Session.get());
  // The block has a local variable and uses :a twice; a is read back unchanged after each run, so
  // in variables come back as well.
  two.SetSQL(QStringLiteral("declare\n  total integer;\nbegin\n  total := :a + :b;\n"
                            "  :result := 'sum ' || total || ' of ' || :a;\nend;"));
  two.DeclareVariable(QStringLiteral("a"), otInteger);
  two.DeclareVariable(QStringLiteral("b"), otInteger);
  two.DeclareVariable(QStringLiteral("result"), otString);
  for (int a : {2, 10}) { // the second run reuses the cached routine
    two.SetVariable(QStringLiteral("a"), a);
    two.SetVariable(QStringLiteral("b"), 3);
    two.Execute();
    EXPECT_EQ(two.GetVariable(QStringLiteral("result")).toString(),
              QStringLiteral("sum %1 of %2").arg(a + 3).arg(a));
    EXPECT_EQ(two.GetVariable(QStringLiteral("a")).toLongLong(), a);
  }
}

TEST_F(OracleQueryTest, BlockRoutineSurvivesARolledBackTransaction) {
  TOracleQuery q(Session.get());
  q.SetSQL(QStringLiteral("begin :result := upper(:v); end;"));
  q.DeclareVariable(QStringLiteral("result"), otString);
  q.DeclareVariable(QStringLiteral("v"), otString);
  q.SetVariable(QStringLiteral("v"), QStringLiteral("a"));
  // The insert opens a transaction that the rollback below ends; the second Execute must still
  // work afterwards.
  Exec(*Session, QStringLiteral("insert into dict_setting values ('TX_OPENER', 'x')"));
  q.Execute(); // the routine is made inside the open transaction
  Session->Rollback();
  q.SetVariable(QStringLiteral("v"), QStringLiteral("b"));
  q.Execute();
  EXPECT_EQ(q.GetVariable(QStringLiteral("result")).toString(), QStringLiteral("B"));
}

TEST_F(OracleQueryTest, FailingBlockRaisesAndLeavesTheTransactionGoing) {
  // Clears rows from earlier runs so the insert of BLK_1 cannot clash.
  Exec(*Session, QStringLiteral("delete from dict_setting where setting_id like 'BLK_%'"));
  Exec(*Session, QStringLiteral("insert into dict_setting values ('BLK_1', 'kept')"));
  // Three failures: one at run time, one on a missing table and one in the block's syntax, each
  // with its own code.
  struct TCase {
    const char *Sql;
    int Code;
  } cases[] = {{"begin :r := 1/0; end;", oraDivisionByZero},
               {"begin :r := (select x from no_such_table); end;", oraTableNotExists},
               {"begin :r := ; end;", 900}};
  for (const TCase &c : cases) {
    TOracleQuery q(Session.get());
    q.SetSQL(QString::fromUtf8(c.Sql));
    q.DeclareVariable(QStringLiteral("r"), otString);
    try {
      q.Execute();
      ADD_FAILURE() << c.Sql << " succeeded";
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), c.Code) << c.Sql << ": " << e.what();
    }
  }
  // The commit after the three failures must keep BLK_1, so no failing block may end the
  // surrounding transaction.
  Session->Commit();
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select setting_value from dict_setting where "
                                            "setting_id = 'BLK_1'"))
                .toString(),
            QStringLiteral("kept"));
}

TEST_F(OracleQueryTest, BlockThatCommitsCommitsThePendingWork) {
  // Each form of block that ends with its own COMMIT: a block with a bind variable, and the
  // server's own anonymous block whose words sit inside a quoted body.
  const struct {
    const char *Name;
    const char *Sql;
    bool Bind;
  } cases[] = {
      {"block with a variable",
       "begin\n  insert into dict_setting values (:id, 'block');\n  commit;\nend;", true},
      {"DO block",
       "do $$ begin insert into dict_setting values ('SELFC_2', 'block'); commit; end $$", false},
      {"DO block after comments",
       "/* banner */\n-- item\ndo $$ begin insert into dict_setting values ('SELFC_2', 'block'); "
       "commit; end $$",
       false},
  };
  for (const auto &c : cases) {
    // Each case starts from no SELFC rows, committed, then adds SELFC_1 without committing.
    Exec(*Session, QStringLiteral("delete from dict_setting where setting_id like 'SELFC_%'"));
    Session->Commit();
    Exec(*Session, QStringLiteral("insert into dict_setting values ('SELFC_1', 'pending')"));
    TOracleQuery q(Session.get());
    q.SetSQL(QString::fromUtf8(c.Sql));
    if (c.Bind) {
      q.DeclareVariable(QStringLiteral("id"), otString);
      q.SetVariable(QStringLiteral("id"), QStringLiteral("SELFC_2"));
    }
    q.Execute();
    // The rollback comes after the block, so two rows remain only if the block's own COMMIT also
    // committed the pending SELFC_1.
    Session->Rollback();
    EXPECT_EQ(Scalar(*Session, QStringLiteral("select count(*) from dict_setting where "
                                              "setting_id like 'SELFC_%'"))
                  .toInt(),
              2)
        << c.Name;
  }
}

TEST_F(OracleQueryTest, SubstitutionVariableChangesTheTextBeforeParsing) {
  TOracleQuery q(Session.get());
  q.SetSQL(QStringLiteral("select x from (values (2), (1), (3)) v(x) :order_by"));
  // An otSubst variable is pasted into the text before parsing rather than bound, so a whole ORDER
  // BY clause can be given.
  q.DeclareVariable(QStringLiteral("order_by"), otSubst);
  q.SetVariable(QStringLiteral("order_by"), QStringLiteral("order by x desc"));
  q.Execute();
  QStringList seen;
  for (; !q.Eof(); q.Next())
    seen << q.Field(0).toString();
  EXPECT_EQ(seen, QStringList({"3", "2", "1"}));
  // First goes back to the top after the loop has read every row.
  q.First();
  EXPECT_EQ(q.Field(0).toInt(), 3);
}

// A query run again with the same text takes each run's values, substitutions and declared
// variables, not those of the run before.
TEST_F(OracleQueryTest, RunAgainTakesEachRunsVariables) {
  TOracleQuery q(Session.get());
  // :a and :A are one variable, as are :B and :b, so the value is a + 10*b + 100*a; the first run
  // gives 1 + 20 + 100 = 121.
  q.SetSQL(QStringLiteral("select :a + :B * 10 + :A * 100 from dual :tail"));
  q.DeclareVariable(QStringLiteral("a"), otInteger);
  q.DeclareVariable(QStringLiteral("b"), otInteger);
  q.DeclareVariable(QStringLiteral("tail"), otSubst);
  // An empty substitution leaves nothing after dual.
  q.SetVariable(QStringLiteral("tail"), QString());
  // The third run's tail filters every row out, so its value is not checked; the fourth checks
  // that an empty tail works again.
  const struct {
    int A, B;
    const char *Tail;
    int Rows, Value;
  } runs[] = {
      {1, 2, "", 1, 121}, {3, 4, "", 1, 343}, {5, 6, "where 1 = 0", 0, 0}, {7, 8, "", 1, 787}};
  for (const auto &run : runs) {
    q.SetVariable(QStringLiteral("a"), run.A);
    q.SetVariable(QStringLiteral("b"), run.B);
    q.SetVariable(QStringLiteral("tail"), QString::fromLatin1(run.Tail));
    q.Execute();
    ASSERT_EQ(q.RowCount(), run.Rows) << run.A;
    if (run.Rows) {
      EXPECT_EQ(q.Field(0).toInt(), run.Value) << run.A;
    }
  }
  // After b is deleted the text still holds :B, so the run must fail and the message must name it.
  q.DeleteVariable(QStringLiteral("b"));
  try {
    q.Execute();
    FAIL() << "a variable deleted between runs was still bound";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraNotAllVariablesBound);
    EXPECT_TRUE(e.Message().contains(QStringLiteral(":B"))) << e.Message().toStdString();
  }
}

TEST_F(OracleQueryTest, SessionSettingsMapToTheirNearestMeaning) {
  // The date format changes the text form of a timestamp cast to text, not the type of the value
  // returned.
  Exec(*Session, QStringLiteral("alter session set nls_date_format='dd.mm.yyyy hh24:mi:ss'"));
  EXPECT_EQ(
      Scalar(*Session, QStringLiteral("select timestamp '2024-03-05 07:08:09'::text")).toString(),
      QStringLiteral("05.03.2024 07:08:09"));
  // Values still come back as dates whatever the text form.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select timestamp '2024-03-05 07:08:09'")),
            QVariant(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))));
  // The tracefile_identifier value is expected to show up as application_name.
  Exec(*Session, QStringLiteral("alter session set tracefile_identifier = 'UKSU_202403050708'"));
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select current_setting('application_name')")),
            QVariant(QStringLiteral("UKSU_202403050708")));
  // Settings with no counterpart are accepted and do nothing.
  for (const char *noop :
       {"alter session set nls_sort=UKRAINIAN", "alter session set nls_date_language=UKRAINIAN",
        "alter session set NLS_TERRITORY = UKRAINE",
        "alter session set events '10046 trace name context forever, level 12'"})
    EXPECT_NO_THROW(Exec(*Session, QString::fromUtf8(noop))) << noop;
  try {
    Exec(*Session, QStringLiteral("alter session set no_such_parameter = 1"));
    FAIL() << "unknown session parameter accepted";
  } catch (const EOracleError &e) {
    // An unknown parameter raises 2248 instead of being ignored.
    EXPECT_EQ(e.ErrorCode(), 2248);
  }
}

TEST_F(OracleQueryTest, DebugHookSeesDebuggedQueriesBeforeTheyRun) {
  // A session that asks every query it owns to be debugged.
  class TDebugAllSession : public TOracleSession {
  public:
    bool DebugChildQueries() const override { return true; }
  };
  QStringList seen;
  // The hook records each query's text; a query with debug off does not reach it.
  SetOracleQueryDebugHook([&seen](TOracleQuery &q) { seen << q.SQL(); });
  TOracleQuery plain(Session.get());
  plain.SetSQL(QStringLiteral("select 'plain' from dual"));
  plain.Execute();
  plain.SetDebug(true);
  plain.SetSQL(QStringLiteral("select no_such_column from dual"));
  EXPECT_THROW(plain.Execute(), EOracleError); // shown before the server refuses it
  // Only the second statement is seen, because the first ran before SetDebug(true).
  EXPECT_EQ(seen, QStringList({"select no_such_column from dual"}));

  TDebugAllSession child;
  // The child session logs on with the owner's credentials from the test environment.
  child.LogonUsername = testenv::OwnerLogon()->user;
  child.LogonPassword = testenv::OwnerLogon()->password;
  child.LogOn();
  TOracleQuery q(&child);
  // Debug is on through the session even though the query's own flag is off.
  EXPECT_FALSE(q.OwnDebug());
  EXPECT_TRUE(q.Debug());
  q.SetSQL(QStringLiteral("select 1 from dual"));
  q.Execute();
  // The child's query is the second one the hook sees.
  EXPECT_EQ(seen.size(), 2);
}

} // namespace

namespace {

// A long text given in UTF-8 runs as the same text given as a QString would: a plain statement
// that goes as it is, one with a variable to bind, a block that gives a variable back, a query,
// a failure and a NUL byte.
TEST_F(OracleQueryTest, LongUtf8TextRunsAsTheSameQStringWould) {
  Exec(*Session, QStringLiteral("drop table if exists q_utf8"));
  Exec(*Session, QStringLiteral("create table q_utf8 (id integer, note text)"));
  // About five thousand repeats of a non-ASCII phrase make a long text whose UTF-8 byte count
  // differs from its UTF-16 length.
  const QString pad = QStringLiteral("рядок, не ASCII; ").repeated(5000);
  struct TCase {
    const char *Name;
    QString Text;
    QString Variable; // declared as a string with the value "змінна"; empty: none
    // The kind of statement reported after the run, whether it failed or not.
    int FunctionType;
    // The count of rows processed reported after the run.
    int Rows;
    QString Stored;    // the note of row 1 afterwards; empty: the row is not checked
    QString GivenBack; // the variable's value afterwards; empty: not checked
    int Error = 0;     // the error the statement fails with; 0: none
  } cases[] = {
      {"plain insert",
       QStringLiteral("insert into q_utf8 values (1, '%1')").arg(pad),
       {},
       3,
       1,
       pad,
       {}},
      {"insert with a variable",
       QStringLiteral("/* вставка */ insert into q_utf8 values (1, :v || '%1')").arg(pad),
       QStringLiteral("v"),
       3,
       1,
       QStringLiteral("змінна") + pad,
       {}},
      {"block giving a variable back",
       QStringLiteral("begin\n  :v := :v || length('%1');\nend;").arg(pad),
       QStringLiteral("v"),
       34,
       1,
       {},
       QStringLiteral("змінна") + QString::number(pad.size())},
      {"query", QStringLiteral("select '%1' as note from dual").arg(pad), {}, 4, 1, {}, {}},
      {"failing insert",
       QStringLiteral("insert into q_utf8_missing values (1, '%1')").arg(pad),
       {},
       3,
       0,
       {},
       {},
       942},
      {"NUL byte",
       QStringLiteral("delete from q_utf8 --%1").arg(pad) + QChar(0),
       {},
       9,
       0,
       {},
       {},
       911},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Exec(*Session, QStringLiteral("delete from q_utf8"));
    TOracleQuery q(Session.get());
    // The text goes in as UTF-8 bytes, and SQL() must give back exactly the QString it came from.
    q.SetSQLUtf8(c.Text.toUtf8());
    EXPECT_TRUE(q.SQL() == c.Text);
    if (!c.Variable.isEmpty()) {
      q.DeclareVariable(c.Variable, otString);
      q.SetVariable(c.Variable, QStringLiteral("змінна"));
    }
    if (c.Error != 0) {
      try {
        q.Execute();
        ADD_FAILURE() << "no error";
      } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), c.Error) << e.Message().toStdString();
      }
    } else {
      q.Execute();
    }
    // Kind and row count are checked for failing runs too: the failed insert still reports 3 with
    // no rows, and the NUL case still reports 9.
    EXPECT_EQ(q.FunctionType(), c.FunctionType);
    EXPECT_EQ(q.RowsProcessed(), c.Rows);
    // For the query, its one row must hold the whole padded text.
    if (c.FunctionType == 4) {
      ASSERT_EQ(q.RowCount(), 1);
      EXPECT_TRUE(q.Field(0).toString() == pad);
    }
    if (!c.Stored.isEmpty()) {
      TOracleQuery note(Session.get());
      note.SetSQL(QStringLiteral("select note from q_utf8 where id = 1"));
      note.Execute();
      ASSERT_EQ(note.RowCount(), 1);
      EXPECT_TRUE(note.Field(0).toString() == c.Stored);
    }
    if (!c.GivenBack.isEmpty()) {
      EXPECT_TRUE(q.GetVariable(c.Variable).toString() == c.GivenBack);
    }
    // Each case is rolled back so the next starts from the table as created.
    Session->Rollback();
  }
}

} // namespace
