// A statement the caller names as the next one goes to the server behind the one that runs.
// Asked for next, it gives its own answer; when anything else comes first, or the statement
// before it fails, or the connection goes, the transaction holds exactly what it would hold had
// the statement never been sent early.
#include "DbSession.h"
#include "doa/OracleError.h"

#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

class SentAheadTest : public ::testing::Test {
public:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenTestSession();
    Observer = OpenTestSession();
    Exec(*Session, QStringLiteral("drop table if exists ahead_probe"));
    Exec(*Session, QStringLiteral("drop sequence if exists ahead_seq"));
    Exec(*Session, QStringLiteral("create table ahead_probe (id integer primary key, note text)"));
    // Sequences are outside transactions: another session sees at once that a statement ran.
    Exec(*Session, QStringLiteral("create sequence ahead_seq"));
    Session->Commit();
    Query = std::make_unique<TOracleQuery>(Session.get());
  }
  void TearDown() override {
    Query.reset();
    Session.reset();
    if (Observer && Observer->Connected()) {
      Exec(*Observer, QStringLiteral("drop table if exists ahead_probe"));
      Exec(*Observer, QStringLiteral("drop sequence if exists ahead_seq"));
    }
  }

  // Runs Text on the query, naming Next as the text that follows; the Oracle error number it
  // raised, 0 when it succeeded.
  int run(const QString &Text, const QString &Next = QString()) {
    Query->SetSQL(Text);
    Query->SetNextText(Next.isEmpty() ? std::function<QString()>() : [Next] { return Next; });
    try {
      Query->Execute();
      return 0;
    } catch (const EOracleError &e) {
      return e.ErrorCode();
    }
  }
  static QString insert(int Id, const QString &Note = QStringLiteral("n")) {
    return QStringLiteral("insert into ahead_probe values (%1, '%2')").arg(Id).arg(Note);
  }
  // An insert that also takes a number from the sequence, which shows when it ran.
  static QString countedInsert(int Id) {
    return QStringLiteral("insert into ahead_probe values (%1, 'seq ' || nextval('ahead_seq'))")
        .arg(Id);
  }
  // The numbers the sequence handed out, as another session reads it.
  qlonglong taken() {
    return Scalar(*Observer, QStringLiteral("select case when is_called then last_value else 0 "
                                            "end from ahead_seq"))
        .toLongLong();
  }
  // Waits up to five seconds for the sequence to have handed out Count numbers.
  bool waitTaken(qlonglong Count) {
    QElapsedTimer timer;
    timer.start();
    while (taken() < Count && timer.elapsed() < 5000)
      QThread::msleep(10);
    return taken() >= Count;
  }
  // The rows the session itself sees.
  QString rows() {
    return Scalar(*Session, QStringLiteral("select coalesce(string_agg(id || ':' || note, ',' "
                                           "order by id), '') from ahead_probe"))
        .toString();
  }
  QString committed() {
    return Scalar(*Observer, QStringLiteral("select coalesce(string_agg(id || ':' || note, ',' "
                                            "order by id), '') from ahead_probe"))
        .toString();
  }

  std::unique_ptr<TOracleSession> Session, Observer;
  std::unique_ptr<TOracleQuery> Query;
};

TEST_F(SentAheadTest, TheNextStatementRunsWhileTheCallerReadsTheAnswerBefore) {
  EXPECT_EQ(run(insert(1)), 0); // opens the transaction: nothing goes early behind it
  EXPECT_EQ(run(insert(2), countedInsert(3)), 0);
  // The caller has not asked for it, yet the server has run it.
  EXPECT_TRUE(waitTaken(1));
  EXPECT_EQ(run(countedInsert(3), insert(4)), 0);
  EXPECT_EQ(Query->RowsProcessed(), 1);
  EXPECT_EQ(Query->FunctionType(), fcInsert);
  EXPECT_EQ(run(insert(4)), 0);
  EXPECT_EQ(taken(), 1);
  Session->Commit();
  EXPECT_EQ(committed(), QStringLiteral("1:n,2:n,3:seq 1,4:n"));
}

TEST_F(SentAheadTest, AStatementNotAskedForIsUndone) {
  struct TCase {
    const char *Name;
    std::function<void(SentAheadTest &)> Instead;
    const char *Committed;
  };
  const TCase cases[] = {
      {"another statement", [](SentAheadTest &t) { EXPECT_EQ(t.run(t.insert(5)), 0); },
       "1:n,2:n,5:n"},
      {"the same text with a value of its own",
       [](SentAheadTest &t) {
         t.Query->SetSQL(QStringLiteral("insert into ahead_probe values (:id, 'v')"));
         t.Query->DeclareVariable(QStringLiteral("id"), otInteger);
         t.Query->SetVariable(QStringLiteral("id"), 6);
         t.Query->Execute();
         t.Query->DeleteVariables();
       },
       "1:n,2:n,6:v"},
      {"a commit", [](SentAheadTest &) {}, "1:n,2:n"},
      {"a query", [](SentAheadTest &t) { EXPECT_EQ(t.rows(), QStringLiteral("1:n,2:n")); },
       "1:n,2:n"},
      {"a savepoint and a rollback to it",
       [](SentAheadTest &t) {
         t.Session->Savepoint(QStringLiteral("mark"));
         EXPECT_EQ(t.run(t.insert(7)), 0);
         t.Session->RollbackToSavepoint(QStringLiteral("mark"));
       },
       "1:n,2:n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Exec(*Observer, QStringLiteral("truncate ahead_probe"));
    EXPECT_EQ(run(insert(1)), 0);
    const qlonglong before = taken();
    EXPECT_EQ(run(insert(2), countedInsert(3)), 0);
    ASSERT_TRUE(waitTaken(before + 1));
    c.Instead(*this);
    Session->Commit();
    EXPECT_EQ(committed(), QString::fromLatin1(c.Committed));
  }
}

TEST_F(SentAheadTest, AFailureBeforeItMeansItNeverRan) {
  EXPECT_EQ(run(insert(1)), 0);
  // The duplicate fails; the statement behind it is skipped by the server and runs in its turn.
  EXPECT_EQ(run(insert(1, QStringLiteral("dup")), countedInsert(2)), oraUniqueViolated);
  EXPECT_EQ(taken(), 0);
  EXPECT_EQ(run(countedInsert(2), insert(3)), 0);
  EXPECT_EQ(run(insert(3)), 0);
  Session->Commit();
  EXPECT_EQ(committed(), QStringLiteral("1:n,2:seq 1,3:n"));
}

TEST_F(SentAheadTest, AStatementSentAheadThatFailsUndoesOnlyItself) {
  EXPECT_EQ(run(insert(1)), 0);
  EXPECT_EQ(run(insert(2), insert(1, QStringLiteral("dup"))), 0);
  // Its failure is its own, reported when it is asked for; the one behind it never ran.
  EXPECT_EQ(run(insert(1, QStringLiteral("dup")), countedInsert(3)), oraUniqueViolated);
  EXPECT_EQ(run(insert(4)), 0);
  EXPECT_EQ(taken(), 0);
  EXPECT_EQ(rows(), QStringLiteral("1:n,2:n,4:n"));
  Session->Commit();
  EXPECT_EQ(committed(), QStringLiteral("1:n,2:n,4:n"));
}

TEST_F(SentAheadTest, TheLastStatementOfARowIsKeptByWhateverComesNext) {
  // The last statement sent ahead is asked for with no statement behind it: its release waits
  // for whatever the session sends next, and must come before that.
  struct TCase {
    const char *Name;
    std::function<void(SentAheadTest &)> Next;
    const char *Committed;
  };
  const TCase cases[] = {
      {"a statement that fails and undoes only itself",
       [](SentAheadTest &t) {
         EXPECT_EQ(t.run(t.insert(3, QStringLiteral("dup"))), oraUniqueViolated);
       },
       "1:n,2:n,3:n"},
      {"a statement in the same transaction",
       [](SentAheadTest &t) { EXPECT_EQ(t.run(t.insert(4)), 0); }, "1:n,2:n,3:n,4:n"},
      {"a query", [](SentAheadTest &t) { EXPECT_EQ(t.rows(), QStringLiteral("1:n,2:n,3:n")); },
       "1:n,2:n,3:n"},
      {"a user savepoint rolled back to",
       [](SentAheadTest &t) {
         t.Session->Savepoint(QStringLiteral("mark"));
         EXPECT_EQ(t.run(t.insert(5)), 0);
         t.Session->RollbackToSavepoint(QStringLiteral("mark"));
       },
       "1:n,2:n,3:n"},
      {"a rollback", [](SentAheadTest &t) { t.Session->Rollback(); }, ""},
      {"a commit", [](SentAheadTest &) {}, "1:n,2:n,3:n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Exec(*Observer, QStringLiteral("truncate ahead_probe"));
    EXPECT_EQ(run(insert(1)), 0);
    EXPECT_EQ(run(insert(2), insert(3)), 0);
    EXPECT_EQ(run(insert(3)), 0);
    c.Next(*this);
    Session->Commit();
    EXPECT_EQ(committed(), QString::fromLatin1(c.Committed));
  }
}

TEST_F(SentAheadTest, OnlyPlainStatementsGoEarly) {
  const char *kept[] = {
      // ends the transaction
      "begin insert into ahead_probe values (90, 'x'); commit; end;",
      "commit",
      // returns rows
      "select nextval('ahead_seq')",
      // takes a value from the caller
      "insert into ahead_probe values (:id, 'x')",
  };
  EXPECT_EQ(run(insert(1)), 0);
  for (const char *text : kept) {
    SCOPED_TRACE(text);
    const qlonglong before = taken();
    EXPECT_EQ(run(insert(2), QString::fromLatin1(text).replace(
                                 QStringLiteral("90"), QStringLiteral("nextval('ahead_seq')"))),
              0);
    // Given time to run, had it been sent.
    QThread::msleep(200);
    EXPECT_EQ(taken(), before);
    EXPECT_EQ(run(QStringLiteral("delete from ahead_probe where id = 2")), 0);
  }
  // Nothing was committed early either.
  EXPECT_EQ(committed(), QString());
  Session->Rollback();
}

TEST_F(SentAheadTest, ALostConnectionIsReportedWhenTheStatementIsAskedFor) {
  EXPECT_EQ(run(insert(1)), 0);
  EXPECT_EQ(run(insert(2), countedInsert(3)), 0);
  ASSERT_TRUE(waitTaken(1));
  Exec(*Observer,
       QStringLiteral("select pg_terminate_backend(%1)").arg(Session->ServerProcessId()));
  // Anything else asked for first finds the connection gone.
  EXPECT_EQ(run(insert(9)), oraConnectionLost);
  EXPECT_FALSE(Session->Connected());
  EXPECT_EQ(committed(), QString());
}

} // namespace
