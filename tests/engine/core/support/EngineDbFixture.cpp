/*
 * Prepares and clears the database state of the engine tests and gives them small SQL helpers.
 * SetUp skips when no test database is configured. Otherwise it opens the data module, publishes
 * the owner logon for the test DLL item, resets the shared script runner and algorithm factory,
 * and installs the shipped service scripts. It then clears the matching settings and rebuilds
 * engine_items and engine_docs with two seed rows. The helpers run statements on the module's
 * session and commit, and runner writes an archive into the fixture folder and opens a
 * TcRunnerPath over it.
 */
#include "support/EngineDbFixture.h"
#include "DbModule.h"

#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "engine/core/cTOVEKExecutor.h"
#include "engine/core/uMethod.h"

void EngineDb::SetUp() {
  if (!testenv::TestDatabase())
    GTEST_SKIP() << "no test database: run through ctest, which starts the pgcluster fixture";
  module = OpenTestModule();
  // The DLL item built to succeed compares the user and password it is called with against these
  // two variables.
  qputenv("TOVEK_TEST_DLL_USER", testenv::OwnerLogon()->user.toUtf8());
  qputenv("TOVEK_TEST_DLL_PASSWORD", testenv::OwnerLogon()->password.toUtf8());
  // Both are reset so that a runner or factory left over from an earlier test does not carry into
  // this one.
  ResetOraScript();
  ResetAlgorithmFactory();
  // Only the folder is passed, so the shipped table is written there as resources.bin and becomes
  // the resource file.
  InstallServiceScripts(dir.path());
  connection = std::make_shared<TSessionConnection>(module->ossnMain);
  // In LIKE, "\\_" reaches the database as "\_", which matches a literal underscore. So ids ending
  // in _QRV or _REPORTS, or containing _T_, are removed.
  exec(QStringLiteral("delete from dict_setting where setting_id like '%\\_QRV' or setting_id "
                      "like '%\\_REPORTS' or setting_id like '%\\_T\\_%'"));
  // Both tables are dropped and created anew, so each test starts with an empty engine_items and
  // with only the rows (7, 'T') and (8, 'T') in engine_docs, both with body 'old'.
  exec(QStringLiteral("drop table if exists engine_items"));
  exec(QStringLiteral("create table engine_items (id integer primary key, note text)"));
  exec(QStringLiteral("drop table if exists engine_docs"));
  exec(QStringLiteral("create table engine_docs (id integer, kind varchar(10), body text, "
                      "pic bytea, primary key (id, kind))"));
  exec(QStringLiteral("insert into engine_docs (id, kind, body) values (7, 'T', 'old'), "
                      "(8, 'T', 'old')"));
  setSetting(QStringLiteral("PROGRAM_VERSION_QRV"), QStringLiteral("1.1.0.0"));
}

void EngineDb::TearDown() {
  // The runner is reset before the module is destroyed, because freshScriptItem binds the runner
  // to the module's session.
  ResetOraScript();
  ResetAlgorithmFactory();
  module.reset();
  dmMain = nullptr;
  qunsetenv("TOVEK_TEST_DLL_PASSWORD");
}

void EngineDb::exec(const QString &Sql) {
  TOracleQuery query(module->ossnMain);
  query.SetSQL(Sql);
  query.Execute();
  // Commits after every statement, so later queries and other sessions see the change.
  module->ossnMain->Commit();
}

void EngineDb::freshScriptItem() {
  exec(QStringLiteral("delete from engine_items"));
  // Reset comes before the session is bound, so each case starts from a runner with no state from
  // the previous case.
  ResetOraScript();
  SetOraScriptSession(module->ossnMain);
}

QVariant EngineDb::value(const QString &Sql, const QVariantList &Binds) {
  TOracleQuery query(module->ossnMain);
  query.SetSQL(Sql);
  // Binds are named p0, p1 and so on, all declared as strings, so Sql must refer to them as :p0,
  // :p1. Only the first column of the first row is returned.
  for (int i = 0; i < Binds.size(); ++i) {
    query.DeclareVariable(QStringLiteral("p%1").arg(i), otString);
    query.SetVariable(QStringLiteral("p%1").arg(i), Binds[i]);
  }
  query.Execute();
  return query.Eof() ? QVariant() : query.Field(0);
}

QVariant EngineDb::setting(const QString &Id) {
  return value(QStringLiteral("select setting_value from dict_setting where setting_id = :p0"),
               {Id});
}

void EngineDb::setSetting(const QString &Id, const QString &Value) {
  TOracleQuery query(module->ossnMain);
  // On a clash of setting_id, the existing row takes the new value; the one bind :v serves both
  // places.
  query.SetSQL(QStringLiteral("insert into dict_setting (setting_id, setting_value) values (:id, "
                              ":v) on conflict (setting_id) do update set setting_value = :v"));
  query.DeclareVariable(QStringLiteral("id"), otString);
  query.DeclareVariable(QStringLiteral("v"), otString);
  query.SetVariable(QStringLiteral("id"), Id);
  query.SetVariable(QStringLiteral("v"), Value);
  query.Execute();
  module->ossnMain->Commit();
}

TManifest EngineDb::manifest() const {
  TManifest m;
  // The user is empty when no owner logon is configured.
  m.User = testenv::OwnerLogon() ? testenv::OwnerLogon()->user : QString();
  return m;
}

std::unique_ptr<TcRunnerPath> EngineDb::runner(QList<TZipEntry> Entries, const TManifest &Manifest,
                                               std::shared_ptr<IProgressUpdater> Progress) {
  // Init.ini is appended after the caller's entries. The archive is always patch.pdt in the
  // fixture folder, so a second call overwrites the first.
  Entries.append(TZipEntry{QStringLiteral("Init.ini"), Manifest.Xml()});
  const QString file = dir.filePath(QStringLiteral("patch.pdt"));
  WritePatch(file, Entries);
  // The runner is given only raw pointers to the progress and the connection, so Progress is kept
  // in progresses for as long as the fixture lives.
  progresses.push_back(Progress);
  return std::make_unique<TcRunnerPath>(&zip, file, QStringLiteral("pkg"), connection.get(),
                                        Progress.get());
}
