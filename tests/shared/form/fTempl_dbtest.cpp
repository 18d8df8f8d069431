// Closing a base form records its use on the session the main form offers: under its usage
// name or its class name, and not at all when the form turns statistics off.
#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "shared/form/fTempl.h"
#include "shared/lib/uRealizeMainFormInterfaces.h"

#include <gtest/gtest.h>

namespace {

// Main form that offers only the session interface. GetValue returns whatever session the test
// assigns, and null until one is set.
class TMainFormWithSession : public QObject, public IMainFormSession {
public:
  TOracleSession *session = nullptr;
  TOracleSession *GetValue() override { return session; }
};

class TfrmCounted : public TfrmAnyForm {};
class TfrmUncounted : public TfrmAnyForm {
public:
  // Turns usage statistics off, so closing this form must leave no row. The check after the loop
  // confirms its class name stays at zero.
  bool IsUsageStatsEnabled() override { return false; }
};

// Sums use_count over all rows whose form_name equals the upper-cased name. coalesce turns "no
// rows" into 0 rather than null, so a form that was never recorded reads as zero uses. For
// example, "Журнал" is matched against "ЖУРНАЛ".
int uses(TOracleSession &Session, const QString &Name) {
  TOracleQuery q(&Session);
  q.SetSQL(QStringLiteral("select coalesce(sum(use_count), 0) from usage_stats "
                          "where form_name = upper(:NAME)"));
  q.DeclareVariable(QStringLiteral("NAME"), otString);
  q.SetVariable(QStringLiteral("NAME"), Name);
  q.Execute();
  return q.Field(0).toInt();
}

} // namespace

TEST(TfrmAnyFormUsage, ClosingRecordsTheUseOnTheMainFormsSession) {
  TOVEK_REQUIRE_DB();
  testenv::UseTestDatabaseAsLocal();
  TOracleSession session;
  session.LogonUsername = testenv::OwnerLogon()->user;
  session.LogonPassword = testenv::OwnerLogon()->password;
  session.LogOn();
  {
    TOracleQuery clean(&session);
    // Deletes and commits earlier rows for the three names under test, so each expected count of 1
    // reflects only the close made in this run.
    clean.SetSQL(QStringLiteral("delete from usage_stats where form_name in "
                                "('TFRMCOUNTED', 'TFRMUNCOUNTED', 'ЖУРНАЛ')"));
    clean.Execute();
    session.Commit();
  }
  TMainFormWithSession main;
  main.session = &session;
  // Registering the main form is how a closing form finds the session. It is cleared again before
  // the test ends so later tests see no main form.
  SetApplicationMainForm(&main);

  const struct {
    const char *what;
    std::function<std::unique_ptr<TfrmAnyForm>()> make;
    QString usageName;
    QString counted; // name expected in the statistics, empty: none
  } cases[] = {
      {"class name", [] { return TfrmAnyForm::Create<TfrmCounted>(); }, "", "TfrmCounted"},
      {"usage name", [] { return TfrmAnyForm::Create<TfrmCounted>(); }, "Журнал", "Журнал"},
      {"statistics off", [] { return TfrmAnyForm::Create<TfrmUncounted>(); }, "", ""},
  };
  for (const auto &c : cases) {
    auto form = c.make();
    form->UsageStatsName = c.usageName;
    form->show();
    form->close();
    // An empty expected name means the case expects no row. The uncounted class is checked once,
    // after the loop.
    if (!c.counted.isEmpty()) {
      EXPECT_EQ(uses(session, c.counted), 1) << c.what;
    }
  }
  EXPECT_EQ(uses(session, QStringLiteral("TfrmUncounted")), 0);
  SetApplicationMainForm(nullptr);
  // Rolls back the session's open work before the session goes out of scope.
  session.Rollback();
}
