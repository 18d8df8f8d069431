// The script executor on the test database: the error and log channels of a failing item,
// substitution inside literals, commit and rollback of the run.
#include "support/EngineDbFixture.h"

#include "engine/archive/ItemStreams.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/cTOVEKExecutor.h"
#include "engine/core/cTOVEKServiceScript.h"

#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "engine/core/SqlLiterals.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

TEST_F(EngineDb, ScriptItemWithAFailingFirstStatement) {
  TcScriptExecutor executor;
  TStringStream stream;
  stream.WriteString(QStringLiteral("insert into engine_missing values (1);\r\n"
                                    "insert into engine_items values (5, 'A&B \\&C');\r\n"));
  EXPECT_EQ(executor.Execute({&stream, QStringLiteral("Upd1.1.1.0.0\\a.sql")}).Kind,
            TItemEnd::TKind::Failed);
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
  EXPECT_TRUE(executor.Execute({&stream, QStringLiteral("b.sql")}).IsDone());
  executor.Commit();
  EXPECT_EQ(script.LogLines.last(), QStringLiteral("Модифікація успішно виконана"));
  module->ossnMain->Rollback();
  EXPECT_EQ(value("select note from engine_items where id = 6").toString(), QStringLiteral("kept"));
}

// An item that fails several times: each failure's entry is its heading (number, item, the line
// where the failed statement's text begins) and what the item wrote since the failure before;
// together they hold the item's output once, up to its last failure.
TEST_F(EngineDb, EachFailureOfAnItemHoldsWhatTheItemWroteSinceTheOneBefore) {
  TcScriptExecutor executor;
  TStringStream stream;
  stream.WriteString(QStringLiteral("insert into engine_items values (1, 'a');\r\n"
                                    "insert into engine_missing values (1);\r\n"
                                    "-- two rows\r\n"
                                    "insert into engine_items values (2, 'b');\r\n"
                                    "insert into engine_items values (3, 'c');\r\n"
                                    "/* the second */\r\n"
                                    "insert into engine_missing values (2);\r\n"
                                    "insert into engine_missing values (3);\r\n"
                                    "insert into engine_items values (4, 'd');\r\n"));
  EXPECT_EQ(executor.Execute({&stream, QStringLiteral("Upd1.1.1.0.0\\a.sql")}).Kind,
            TItemEnd::TKind::Failed);
  TcOraScript &script = GetOraScript();
  ASSERT_EQ(script.ErrorLines.size(), 3);
  ASSERT_EQ(script.LogLines.size(), 2);
  const QString output = script.LogLines[0];
  const struct {
    int line;
    const char *starts; // what the entry holds first after its heading
  } failures[] = {{2, "/******"},
                  {7, "-- two rows\r\ninsert into engine_items values (2, 'b')"},
                  {8, "insert into engine_missing values (3)"}};
  QString joined;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    const QString entry = script.ErrorLines[i];
    const QString heading = QStringLiteral("/* Помилка %1 елемента \"Upd1.1.1.0.0\\a.sql\", рядок "
                                           "%2 */\r\n")
                                .arg(i + 1)
                                .arg(failures[i].line);
    ASSERT_TRUE(entry.startsWith(heading)) << entry.toStdString();
    const QString body = entry.mid(heading.size());
    EXPECT_TRUE(body.startsWith(QString::fromUtf8(failures[i].starts))) << body.toStdString();
    // Its own failure, and no other.
    EXPECT_EQ(body.count(QStringLiteral("ORA-")), 1) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("insert into engine_missing values (%1)").arg(i + 1)));
    joined += body;
  }
  EXPECT_TRUE(output.startsWith(joined)) << output.toStdString();
  EXPECT_FALSE(joined.contains(QStringLiteral("values (4")));
  EXPECT_TRUE(output.mid(joined.size()).contains(QStringLiteral("values (4")));
}

// The end of an archive item's text that leaves a comment, a quoted text or a block open fails
// the item, after what came before ran; the program's own scripts end their last block with
// their text.
TEST_F(EngineDb, AnItemEndingInsideSomethingFailsWithItsLine) {
  const struct {
    const char *what;
    const char *text;
    bool fromArchive;
    const char *problem; // after 'Елемент "Upd1.1.1.0.0\a.sql", '; empty: none
    const char *rows;
  } cases[] = {
      {"an unclosed comment",
       "insert into engine_items values (1, 'a');\r\n/* old rows:\r\n"
       "insert into engine_items values (2, 'b');\r\n",
       true,
       "рядок 2: коментар \"/*\" не закрито до кінця елемента, тож текст після нього не виконано",
       "1"},
      {"an unclosed quote in a block",
       "insert into engine_items values (1, 'a');\r\nbegin\r\n  insert into engine_items values "
       "(2, 'b);\r\nend;\r\n/\r\n",
       true, "рядок 3: лапки ' не закрито до кінця елемента, тож текст після них не виконано", "1"},
      {"a block without its slash line",
       "insert into engine_items values (1, 'a');\r\n\r\n-- the second\r\nbegin\r\n  insert "
       "into engine_items values (2, 'b');\r\nend;\r\n",
       true, "рядок 4: блок не завершено рядком \"/\" до кінця елемента, тож його не виконано",
       "1"},
      {"a closed text", "insert into engine_items values (1, 'a');\r\n-- the end /*\r\n", true, "",
       "1"},
      {"the program's own block ending with its text",
       "insert into engine_items values (1, 'a');\r\nbegin\r\n  insert into engine_items values "
       "(2, 'b');\r\nend;",
       false, "", "1,2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    freshScriptItem();
    TcScriptExecutor executor;
    TStringStream stream;
    stream.WriteString(QString::fromUtf8(c.text));
    TrExecutorParams params{&stream, QStringLiteral("Upd1.1.1.0.0\\a.sql")};
    params.FromArchive = c.fromArchive;
    const TItemEnd end = executor.Execute(params);
    module->ossnMain->Commit();
    EXPECT_EQ(value("select string_agg(id::text, ',' order by id) from engine_items").toString(),
              QString::fromUtf8(c.rows));
    TcOraScript &script = GetOraScript();
    if (!*c.problem) {
      EXPECT_TRUE(end.IsDone());
      EXPECT_TRUE(script.ErrorLines.isEmpty()) << GetScriptErrors().toStdString();
      continue;
    }
    EXPECT_EQ(end.Kind, TItemEnd::TKind::Failed);
    const QString problem =
        QStringLiteral("Елемент \"Upd1.1.1.0.0\\a.sql\", ") + QString::fromUtf8(c.problem);
    EXPECT_EQ(end.Reason, problem);
    ASSERT_EQ(script.ErrorLines.size(), 1);
    EXPECT_TRUE(script.ErrorLines[0].startsWith(
        QStringLiteral("/* Помилка 1 елемента \"Upd1.1.1.0.0\\a.sql\", ") +
        QString::fromUtf8(c.problem).section(u':', 0, 0) + QStringLiteral(" */\r\n")))
        << script.ErrorLines[0].toStdString();
    EXPECT_TRUE(script.ErrorLines[0].contains(problem)) << script.ErrorLines[0].toStdString();
    // The item's log tells it too, after what ran.
    EXPECT_TRUE(script.LogLines[0].contains(problem)) << script.LogLines[0].toStdString();
    EXPECT_TRUE(script.LogLines[0].contains(QStringLiteral("values (1, 'a')")));
  }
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
  EXPECT_TRUE(executor.Execute({&stream, QStringLiteral("a.sql")}).IsDone());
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
    EXPECT_TRUE(executor.Execute({&stream, scripts.Name(i)}).IsDone());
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
    EXPECT_TRUE(executor.Execute({&stream, scripts.Name(i)}).IsDone());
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

// A source over Bytes handing them in pieces of Piece bytes; after Fail pieces (0: never) it
// fails as a damaged archive entry does.
TStream::TSource sourceOf(const QByteArray &Bytes, qsizetype Piece, int Fail = 0) {
  return [Bytes, Piece, Fail](const TZipPieceSink &Sink) {
    int given = 0;
    for (qsizetype at = 0; at < Bytes.size(); at += Piece) {
      if (Fail > 0 && given == Fail)
        throw EZipError(QStringLiteral("Архів пошкоджено: елемент \"a.sql\" не читається"));
      ++given;
      if (!Sink(QByteArrayView(Bytes).sliced(at, std::min(Piece, Bytes.size() - at))))
        return false;
    }
    return true;
  };
}

// Lines of comments of Size bytes or more, each ending with CR LF.
QByteArray commentLines(qsizetype Size) {
  QByteArray lines;
  for (int i = 0; lines.size() < Size; ++i)
    lines += "-- коментар " + QByteArray::number(i) + " as long as real scripts write\r\n";
  return lines;
}

// A script item read from its archive a piece at a time as it runs (never held whole) does what
// the same item held whole does: the same rows, the same echo in its log entry, the same error
// entries; a long run of comment lines included, before a statement and ending the item.
TEST_F(EngineDb, AScriptItemReadInPiecesRunsAsTheItemHeldWhole) {
  const QByteArray comments = commentLines((1 << 20) + 4096);
  const struct {
    const char *what;
    QByteArray item;
    const char *rows;
  } cases[] = {
      {"statements and a failure, lines ended three ways",
       "insert into engine_items values (1, 'a');\r\ninsert into engine_missing values (1);\n"
       "-- two\rinsert into engine_items values (2, 'b');\r\n",
       "1,2"},
      {"a byte-order mark and no line break at the end",
       "\xEF\xBB\xBFinsert into engine_items values (3, 'c');", "3"},
      {"a long run of comment lines before a failing statement and a good one",
       comments + "insert into engine_missing values (2);\r\n" + comments +
           "\r\n\r\n  insert into engine_items values (4, 'd');\r\n",
       "4"},
      {"a long run of empty lines before a statement",
       QByteArray((1 << 20) + 10, '\n') + "insert into engine_items values (6, 'f');\n", "6"},
      {"a long run of comment lines ending the item",
       "insert into engine_items values (5, 'e');\r\n" + comments + "\r\n", "5"},
      // Its echo goes to the log in pieces, a two-byte character cut at each piece's end.
      {"one statement of over a million characters on one line",
       "insert into engine_items values (7, '" + QByteArray(1100000, '\xff') + "');\r\n", "7"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QStringList logs, errors;
    for (const qsizetype piece : {qsizetype(0), qsizetype(7), qsizetype(65536)}) {
      SCOPED_TRACE(piece == 0 ? std::string("held whole") : "pieces of " + std::to_string(piece));
      freshScriptItem();
      TcScriptExecutor executor;
      TStringStream stream;
      if (piece == 0)
        stream.SetBytes(c.item);
      else
        stream.SetSource(sourceOf(c.item, piece));
      TrExecutorParams params{&stream, QStringLiteral("Upd1.1.1.0.0\\a.sql")};
      params.FromArchive = true;
      executor.Execute(params);
      module->ossnMain->Commit();
      EXPECT_EQ(value("select string_agg(id::text, ',' order by id) from engine_items").toString(),
                QString::fromUtf8(c.rows));
      TcOraScript &script = GetOraScript();
      ASSERT_EQ(script.LogLines.size(), 2);
      logs << script.LogLines[0];
      errors << GetScriptErrors();
    }
    if (c.item.contains("(7, '")) {
      EXPECT_TRUE(logs[0].contains(QStringLiteral("(7, '") + QString(1100000, u'я') +
                                   QStringLiteral("')")));
    }
    for (qsizetype i = 1; i < logs.size(); ++i) {
      EXPECT_TRUE(logs[i] == logs[0]) << "log " << i;
      EXPECT_TRUE(errors[i] == errors[0]) << "errors " << i;
    }
  }
}

// An item read in pieces that fails while it is read (its entry damaged where the check did not
// see it, or a NUL byte the check did not see) fails where it stands, as a stop does: what ran
// before stays (the statement that waited for the one after it does not run), the log entry
// holds its output and its timing, and the failure goes on to the caller.
TEST_F(EngineDb, AScriptItemReadInPiecesFailsWhereItsReadingFails) {
  const QByteArray item = "insert into engine_items values (1, 'a');\r\n"
                          "insert into engine_items values (2, 'b');\r\n"
                          "insert into engine_items values (3, 'c');\r\n";
  const struct {
    const char *what;
    TStream::TSource source;
    const char *message;
    const char *rows;
  } cases[] = {
      {"damaged after its first piece", sourceOf(item, 100, 1),
       "Архів пошкоджено: елемент \"a.sql\" не читається", "1"},
      {"a NUL byte on its third line",
       sourceOf(item.left(90) + QByteArray("\0", 1) + item.mid(90), 16),
       "Елемент \"Upd1.1.1.0.0\\a.sql\", рядок 3: текст скрипта містить нульовий байт (0x00); "
       "елемент не виконано",
       "1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    freshScriptItem();
    TcScriptExecutor executor;
    TStringStream stream;
    stream.SetSource(c.source);
    TrExecutorParams params{&stream, QStringLiteral("Upd1.1.1.0.0\\a.sql")};
    params.FromArchive = true;
    try {
      executor.Execute(params);
      ADD_FAILURE() << "no failure";
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
    }
    module->ossnMain->Commit();
    EXPECT_EQ(value("select string_agg(id::text, ',' order by id) from engine_items").toString(),
              QString::fromUtf8(c.rows));
    TcOraScript &script = GetOraScript();
    ASSERT_EQ(script.LogLines.size(), 2);
    EXPECT_TRUE(script.LogLines[0].contains(QStringLiteral("values (1, 'a')")));
    EXPECT_FALSE(script.LogLines[0].contains(QStringLiteral("values (3, 'c')")));
    EXPECT_EQ(script.LogLines[1], QStringLiteral("Час виконання < 1 хвилини\r\n"));
  }
}

} // namespace
