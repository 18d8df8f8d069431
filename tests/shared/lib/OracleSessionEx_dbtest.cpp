// ExecFunction's binding rules and the session's debug switches against the test cluster, up to
// the debug-query window a debugged query opens.
#include "ModalFallback.h"
#include "TestEnv.h"
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "shared/lib/OracleMessageDOA.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/uDialogUserInteraction.h"
#include "shared/lib/uUserInteraction.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class OracleSessionExTest : public ::testing::Test {
protected:
  // Logs on as the schema owner of the test database. The database is also made local for the
  // test.
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    Session.LogonUsername = testenv::OwnerLogon()->user;
    Session.LogonPassword = testenv::OwnerLogon()->password;
    Session.LogOn();
  }
  // Tests install their own interaction and debug hook, so both are put back after each one.
  void TearDown() override {
    SetUserInteraction(nullptr);
    ResetOracleQueryDebugHook();
  }
  // A missing parameter yields a marker string, so it can never compare equal to a null value.
  QVariant param(const QString &Name) {
    const TParam *p = Session.Params.FindParam(Name);
    return p ? p->Value : QVariant(QStringLiteral("<missing>"));
  }
  TOracleSessionEx Session;
};

struct TExecCase {
  const char *Why;
  const char *Sql;
  QVariantList Args;
  QVariant Result;
  QStringList ParamNames;
  QVariantList ParamValues; // after execution
};

// As the cases show, arguments bind by position when their count equals the number of variables,
// even when the first one is a variable's name. Otherwise they bind as name/value pairs: names
// match case-insensitively, unknown names are skipped, and an odd last element is ignored. Unbound
// variables stay null, and values come back as text, so 7 reads "7". Params lists the variables in
// the order they appear in the SQL.
TEST_F(OracleSessionExTest, BindsByPositionOrByNamePairs) {
  const char *threeVars =
      "begin :result := coalesce(:a, 'null') || ',' || coalesce(:b::text, 'null'); end;";
  const TExecCase cases[] = {
      {"no variables, no arguments", "select 1 from dual", {}, QVariant(), {}, {}},
      {"out variable declared as text",
       "begin\n  :result := 5;\nend;",
       {},
       QStringLiteral("5"),
       {"result"},
       {QStringLiteral("5")}},
      {"two by position although the first names a variable",
       "begin :result := :a || '-'; end;",
       {QStringLiteral("a"), QStringLiteral("x")},
       QStringLiteral("x-"),
       {"result", "a"},
       {QStringLiteral("x-"), QStringLiteral("x")}},
      {"pairs set only the variable named",
       threeVars,
       {QStringLiteral("b"), 7},
       QStringLiteral("null,7"),
       {"result", "a", "b"},
       {QStringLiteral("null,7"), QVariant(), QStringLiteral("7")}},
      {"odd pair list ignores its last element",
       threeVars,
       {QStringLiteral("b"), 7, QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")},
       QStringLiteral("x,7"),
       {"result", "a", "b"},
       {QStringLiteral("x,7"), QStringLiteral("x"), QStringLiteral("7")}},
      {"a name that matches nothing is skipped",
       threeVars,
       {QStringLiteral("zzz"), 1, QStringLiteral("B"), 2, QStringLiteral("q")},
       QStringLiteral("null,2"),
       {"result", "a", "b"},
       {QStringLiteral("null,2"), QVariant(), QStringLiteral("2")}},
      {"no result variable gives null",
       "begin perform :a; end;",
       {QStringLiteral("v")},
       QVariant(),
       {"a"},
       {QStringLiteral("v")}}};
  for (const TExecCase &c : cases) {
    const QVariant result = Session.ExecFunction(QString::fromUtf8(c.Sql), c.Args);
    EXPECT_EQ(result, c.Result) << c.Why;
    // Null is checked apart from equality so that a null result and an empty string are told
    // apart.
    EXPECT_EQ(result.isNull(), c.Result.isNull()) << c.Why;
    QStringList names;
    QVariantList values;
    for (int i = 0; i < Session.Params.Count(); ++i) {
      names << Session.Params.Items(i).Name;
      values << Session.Params.Items(i).Value;
    }
    EXPECT_EQ(names, c.ParamNames) << c.Why;
    EXPECT_EQ(values, c.ParamValues) << c.Why;
    // The same null check per parameter, over the shorter of the two lists.
    for (int i = 0; i < values.size() && i < c.ParamValues.size(); ++i)
      EXPECT_EQ(values[i].isNull(), c.ParamValues[i].isNull()) << c.Why << " #" << i;
  }
}

TEST_F(OracleSessionExTest, FailureKeepsTheBoundValuesAndPropagates) {
  try {
    // The empty first argument binds positionally to result and "10" to :a. The division fails on
    // the server and comes back as EOracleError.
    Session.ExecFunction(QStringLiteral("begin :result := :a::integer / 0; end;"),
                         {QString(), QStringLiteral("10")});
    FAIL() << "division by zero succeeded";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraDivisionByZero);
  }
  // The values bound before execution stay in Params after the failure.
  EXPECT_EQ(param(QStringLiteral("a")), QVariant(QStringLiteral("10")));
  // The session goes on.
  EXPECT_EQ(Session.ExecFunction(QStringLiteral("begin :result := 'ok'; end;")),
            QVariant(QStringLiteral("ok")));
}

TEST_F(OracleSessionExTest, ConstructionInstallsTheDebugRoutine) {
  // Any newly constructed extended session installs the debug routine again, even after a reset.
  ResetOracleQueryDebugHook();
  TOracleSessionEx another;
  EXPECT_TRUE(bool(OracleQueryDebugHook()));
}

TEST_F(OracleSessionExTest, DebugShowsTheQueryOfExecFunctionAndDebugChildEveryQuery) {
  QStringList shown;
  SetOracleQueryDebugHook([&shown](TOracleQuery &q) { shown << q.SQL(); });
  // Debug is off, so ExecFunction calls no hook.
  Session.ExecFunction(QStringLiteral("select 'quiet' from dual"));
  EXPECT_TRUE(shown.isEmpty());
  Session.Debug = true;
  Session.ExecFunction(QStringLiteral("select 'debugged' from dual"));
  EXPECT_EQ(shown, QStringList{QStringLiteral("select 'debugged' from dual")});
  Session.Debug = false;

  TOracleQuery own(&Session);
  own.SetSQL(QStringLiteral("select 'child' from dual"));
  // Debug alone does not reach other queries of the session. Only DebugChild makes every Execute
  // call the hook.
  own.Execute();
  EXPECT_EQ(shown.size(), 1);
  Session.DebugChild = true;
  own.Execute();
  EXPECT_EQ(shown.size(), 2);
  EXPECT_EQ(shown.last(), QStringLiteral("select 'child' from dual"));
}

TEST_F(OracleSessionExTest, SystemDebugRoutineShowsTheQueryText) {
  auto scripted = std::make_shared<TScriptedUserInteraction>();
  SetUserInteraction(scripted);
  // Constructing a session replaces the test's hook with the system routine. With the scripted
  // seam, the window's text lands in Texts.
  TOracleSessionEx fresh; // puts the system's routine back into the hook
  Session.Debug = true;
  Session.ExecFunction(QStringLiteral("select :a from dual"), {QStringLiteral("shown value")});
  ASSERT_FALSE(scripted->Texts.isEmpty());
  EXPECT_TRUE(scripted->Texts.join(u'\n').contains(QStringLiteral("select :a from dual")))
      << scripted->Texts.join(u'\n').toStdString();
}

TEST_F(OracleSessionExTest, ADebuggedQueryOpensTheWindowCaptionedByItsOwner) {
  SetUserInteraction(std::make_shared<TDialogUserInteraction>());
  TOracleSessionEx fresh; // puts the system's routine back into the hook
  // DebugChild makes Execute open the debug window before the query runs. The zero-delay timer
  // closes the window from inside its modal loop.
  Session.DebugChild = true;
  const struct {
    const char *what;
    QString name, owner, caption;
  } cases[] = {{"a module's query", "oqryDelOldReport", "dmSaveLoad", "dmSaveLoad"},
               {"a query of its own", "qryVersion", "", "qryVersion"}};
  for (const auto &c : cases) {
    TOracleQuery query(&Session);
    query.Name = c.name;
    query.OwnerName = c.owner;
    query.SetSQL(QStringLiteral("select :id from dual"));
    query.DeclareVariable(QStringLiteral("id"), otInteger);
    query.SetVariable(QStringLiteral("id"), 42);
    QString caption, text;
    QTimer::singleShot(0, [&] {
      if (auto *form = dynamic_cast<TfrmMessageDOA *>(QApplication::activeModalWidget())) {
        caption = form->windowTitle();
        text = form->memDetail->toPlainText();
        form->btnOk->click();
      }
    });
    const TModalFallback fallback;
    query.Execute();
    EXPECT_EQ(caption, c.caption) << c.what;
    // The window shows the SQL and variable lines joined by a newline.
    EXPECT_EQ(text, QStringLiteral("select :id from dual\n:id = 42")) << c.what;
    // Execution goes on after the window closes, so the query returns the bound 42.
    EXPECT_EQ(query.Field(0).toLongLong(), 42) << c.what; // and then it ran
  }
  // The window left a previous query behind, so it is cleared for the tests that follow.
  ResetDebugQueryState();
}

} // namespace
