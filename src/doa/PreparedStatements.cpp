/*
 * Lays out the steps that run one statement and tracks which statements the connection holds
 * prepared. Group orders BEGIN, the release's preparation, the savepoint, the routine's creation,
 * the statement's preparation, the main step and the release. Once the answers are in, Note
 * records what was prepared, so later Group calls run those statements by name. Forget starts a
 * new generation of names, and MayBeStale judges from a failure's SQLSTATE whether kept state may
 * be at fault.
 */
#include "doa/PreparedStatements.h"

#include "doa/DOAStatement.h"
#include "doa/SqlText.h"

namespace {
const int MaxPreparedStatements = 200;
} // namespace

QByteArray TPreparedStatements::name(const char *Base) const {
  // For example, base "tovek_q" in generation 2 gives "tovek_q_2".
  return QByteArray(Base) + '_' + QByteArray::number(FGeneration);
}

void TPreparedStatements::Forget() {
  ++FGeneration;
  FReleaseName = name("tovek_release");
  FReleasePrepared = false;
  FPrepared.clear();
}

TStep TPreparedStatements::Release() const {
  return FReleasePrepared ? TStep{.Name = FReleaseName} : TStep{.Text = StatementRelease};
}

// The name a statement run again runs under (a null name: it runs unnamed), and in PrepareKey
// the key to note it under when this run prepares it (empty when the name is prepared already
// or there is none).
QByteArray TPreparedStatements::statementName(const TDOAStatement &Statement,
                                              QByteArray &PrepareKey) const {
  PrepareKey.clear();
  // Only a DML statement run again that cannot end the transaction is ever named.
  if (!Statement.RunAgain || Statement.Kind != TStatementKind::DML || Statement.MayEndTransaction)
    return QByteArray();
  // The key is the text, a NUL, then each parameter's raw type bytes, so one text bound with other
  // types gets an entry of its own.
  QByteArray key = Statement.Text;
  key += '\0';
  for (const TDOAParam &p : Statement.Params)
    key.append(reinterpret_cast<const char *>(&p.Type), sizeof p.Type);
  const auto known = FPrepared.constFind(key);
  if (known != FPrepared.cend())
    return *known;
  // At the cap, or with RETURNING, the statement runs unnamed and PrepareKey stays empty.
  if (FPrepared.size() >= MaxPreparedStatements ||
      LeadingWords(QString::fromUtf8(Statement.Text), -1).contains(QStringLiteral("RETURNING")))
    return QByteArray();
  PrepareKey = key;
  // With generation 0 and three entries known, this gives "tovek_q_0_4".
  return name("tovek_q") + '_' + QByteArray::number(FPrepared.size() + 1);
}

void TPreparedStatements::Group(TStatementGroup &Into, const TDOAStatement &Statement,
                                const TGroupSteps &Steps) const {
  Into.Opens = Steps.Opens;
  Into.KeepsPrepared = Steps.Named;
  QList<TStep> &steps = Into.Steps;
  if (Steps.Opens)
    steps << TStep{.Text = "BEGIN"};
  // The release is prepared only once, and its Out flag lets Note mark it prepared.
  if (Steps.Wrapped && Steps.Named && !FReleasePrepared)
    steps << TStep{.Text = StatementRelease,
                   .Out = &Into.ReleasePrepared,
                   .Name = FReleaseName,
                   .Prepare = true};
  if (Steps.Wrapped) {
    Into.SavepointStep = int(steps.size());
    steps << TStep{.Text = StatementSavepoint};
  }
  if (Steps.Creates)
    steps << TStep{.Text = Statement.CreateRoutine};
  const QByteArray name = Steps.Named ? statementName(Statement, Into.PreparedKey) : QByteArray();
  // A key is set only when the name is not prepared yet, so this prepare step runs only once per
  // name.
  if (!Into.PreparedKey.isEmpty()) {
    Into.PreparedName = name;
    steps << TStep{.Text = Statement.Text,
                   .Params = &Statement,
                   .Out = &Into.StatementPrepared,
                   .Name = name,
                   .Prepare = true};
  }
  Into.MainNamed = !name.isEmpty();
  steps << TStep{.Text = Statement.Text, .Params = &Statement, .Main = true, .Name = name};
  if (Steps.Wrapped)
    steps << (Steps.Named ? TStep{.Name = FReleaseName} : TStep{.Text = StatementRelease});
}

void TPreparedStatements::Note(const TStatementGroup &Group) {
  if (Group.ReleasePrepared)
    FReleasePrepared = true;
  if (Group.StatementPrepared)
    FPrepared.insert(Group.PreparedKey, Group.PreparedName);
}

bool MayBeStale(const PGresult *Failure, const TStatementGroup &Group, bool KeptRoutine) {
  // A null failure yields an empty state, which matches no case below and gives false.
  const QByteArray state(Failure ? PQresultErrorField(Failure, PG_DIAG_SQLSTATE) : "");
  if (state == "26000")
    return true;
  if (state == "42883")
    return KeptRoutine;
  // Type-related states count only when the main step ran under a prepared name.
  return Group.MainNamed && (state.startsWith("22") || state == "42804" || state == "0A000");
}
