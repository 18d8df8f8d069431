// Packages made by scripts/make-package and run by the real program ("tovek -execute") against
// the test cluster: every form of CONNECT an item may hold, the refused ones, and a constraint
// error with its text from the message table; checked in the log archive, in what the program
// printed and in the database afterwards.
#include "support/ShellTestSupport.h"

#include "DbSession.h"
#include "ScopedEnv.h"
#include "platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// What one run of a package left behind.
struct TPackageRun {
  int ExitCode = -1;
  QString Printed;              // standard output and error
  QMap<QString, QString> Files; // log archive members by base name, decoded
  QString All() const { return Printed + QStringList(Files.values()).join(u'\n'); }
};

class PackageConnectDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    owner = *testenv::OwnerLogon();
    super = *testenv::SuperuserLogon();
    sql(q("drop table if exists conn_items"));
    sql(q("create table conn_items (id integer constraint conn_items_pk primary key, note text)"));
    sql(q("delete from dict_messages where constraint_name = 'CONN_ITEMS_PK'"));
    sql(q("insert into dict_messages values ('CONN_ITEMS_PK', 'I', null, 'Такий запис уже є')"));
    sql(q("delete from dict_setting where setting_id in ('PROGRAM_VERSION_QRV', "
          "'UPDATE_VERSION_QRV')"));
    sql(q("insert into dict_setting values ('PROGRAM_VERSION_QRV', '1.1.0.0')"));
    tempEnv.emplace("TEMP", temp.path().toUtf8());
  }
  void TearDown() override {
    if (!testenv::TestDatabase())
      return;
    tempEnv.reset();
    sql(q("drop table if exists conn_items"));
    sql(q("delete from dict_messages where constraint_name = 'CONN_ITEMS_PK'"));
  }

  // One statement as the schema owner on a session of its own (the program checks that it
  // has the owner's only session); the first field of the first row.
  QVariant sql(const QString &Sql) { return OwnerSql(Sql); }
  QString rows() {
    return sql(q("select coalesce(string_agg(id || '=' || note, ',' order by id), '') from "
                 "conn_items"))
        .toString();
  }
  QString version() {
    return sql(q("select setting_value from dict_setting where setting_id = "
                 "'PROGRAM_VERSION_QRV'"))
        .toString();
  }
  // Fills the placeholders of an item: the owner's and the superuser's logons.
  QString item(const char *Text) const {
    return q(Text)
        .replace(q("{owner}"), owner.user)
        .replace(q("{pw}"), owner.password)
        .replace(q("{db}"), owner.database)
        .replace(q("{super}"), super.user)
        .replace(q("{superpw}"), super.password);
  }

  // Makes the package of one item with scripts/make-package and runs it unattended.
  TPackageRun run(const QString &Item) {
    TPackageRun result;
    const QDir base(dir.path());
    base.mkpath(q("items/Upd1.1.1.0.0"));
    writeFile(base.filePath(q("items/Init.ini")), TestManifest(owner.user));
    writeFile(base.filePath(q("items/Upd1.1.1.0.0/010_connect.sql")), Item);
    // The owner's password stays out of the package: the program finds it in the cluster's
    // password file, as the demo does.
    writeFile(base.filePath(q("params.ini")),
              q("[Form]\nFormCaption='Перевірка'\nVersionCaption='1.2.0.0'\nVersionDetail=''\n"
                "SchemeLogin=%1\nSchemePassword=\nProgName=QRV\nIsNeedVerify=0\n"
                "PackagePassword=%2\n")
                  .arg(owner.user, QUuid::createUuid().toString(QUuid::Id128)));
    const QString package = base.filePath(q("package"));
    QFile::remove(package);
    QProcess make;
    make.setProgram(testenv::SourceDir() + q("/scripts/make-package"));
    make.setArguments({q("--build"), buildDir(), q("--utf8-items"), base.filePath(q("items")),
                       base.filePath(q("params.ini")), package});
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start();
    EXPECT_TRUE(make.waitForFinished(60000));
    EXPECT_EQ(make.exitCode(), 0) << make.readAll().toStdString();

    const QString log = base.filePath(q("run.out"));
    QFile::remove(log);
    QProcess program;
    program.setProgram(package);
    program.setArguments({q("-execute"), log});
    program.setStandardInputFile(QProcess::nullDevice());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start();
    EXPECT_TRUE(program.waitForFinished(120000));
    result.ExitCode = program.exitCode();
    result.Printed = QString::fromLocal8Bit(program.readAll());
    for (const auto &member : ZipMembers(log))
      result.Files.insert(member.first.mid(14), FromCp1251(member.second));
    return result;
  }

  static QString buildDir() {
    return QFileInfo(q(TOVEK_PROGRAM)).absoluteDir().absoluteFilePath(q("../.."));
  }
  static void writeFile(const QString &Path, const QString &Text) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Text.toUtf8());
  }
  void expectNoPassword(const TPackageRun &Run) const {
    for (const QString &password : {owner.password, super.password})
      EXPECT_FALSE(Run.All().contains(password)) << Run.All().toStdString();
  }

  testenv::DbLogon owner, super;
  QTemporaryDir dir, temp;
  TTestRegistry registry;
  std::optional<ScopedEnv> tempEnv;
};

TEST_F(PackageConnectDb, EveryFormOfConnectLogsOnWithoutShowingThePassword) {
  const TPackageRun run = this->run(item("insert into conn_items values (1, 'before');\n"
                                         "CONNECT {owner}/{pw}\n"
                                         "CONNECT\t{owner}/{pw}\n"
                                         "-- CONNECT {owner}/{pw}\n"
                                         "CONNECT {owner}/{pw}\n"
                                         "-- the password is {pw}\n"
                                         "conn {owner}/\"{pw}\"@/{db};\n"
                                         "CONNECT {super}/{superpw} AS SYSDBA\n"
                                         "insert into {owner}.conn_items values (2, user);\n"
                                         "connect {owner}/{pw}\n"
                                         "insert into conn_items values (3, user);\n"));
  EXPECT_EQ(run.ExitCode, 0) << run.All().toStdString();
  expectNoPassword(run);
  const QString log = run.Files.value(q("UPD1.1.1.0.0.txt"));
  for (const QString &line : {item("CONNECT {owner}"), item("CONNECT\t{owner}"),
                              item("-- CONNECT {owner}"), q("-- the password is ********"),
                              item("conn {owner}@/{db};"), item("Connecting as {owner}@/{db}"),
                              item("CONNECT {super} AS SYSDBA"), item("Connecting as {super}")})
    EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
  EXPECT_FALSE(log.contains(q("ORA-"))) << log.toStdString();
  // Work pending at a CONNECT was committed by it, the superuser's row came from the SYSDBA
  // logon, and the run committed the rest.
  EXPECT_EQ(rows(), item("1=before,2={super},3={owner}"));
  EXPECT_EQ(version(), q("1.2.0.0"));
}

TEST_F(PackageConnectDb, RefusedConnectsFailTheRunWithTheirReasons) {
  const TPackageRun run = this->run(item("insert into conn_items values (10, 'before');\n"
                                         "CONNECT {owner}/{pw} AS SYSDBA\n"
                                         "CONNECT {super}/{superpw} AS SYSOPER\n"
                                         "CONNECT {owner}/{pw} AS SYSASM\n"
                                         "CONNECT {owner}\n"
                                         "CONNECT {owner}/wrong{pw}\n"
                                         "CONNECT {owner}/{pw}\n"
                                         "insert into conn_items values (10, 'again');\n"
                                         "insert into conn_items values (11, 'after');\n"));
  EXPECT_NE(run.ExitCode, 0);
  expectNoPassword(run);
  const QString errors = run.Files.value(q("ErrantScripts.txt"));
  for (const char *message :
       {"ORA-01031: insufficient privileges: a SYSDBA logon needs a role that is the server's "
        "superuser",
        "ORA-01031: insufficient privileges: this server has no SYSOPER logon",
        "ORA-01031: insufficient privileges: unknown connect mode AS SYSASM",
        "ORA-01005: null password given; logon denied",
        "ORA-01017: ", "ORA-00001: Такий запис уже є"})
    EXPECT_TRUE(errors.contains(q(message))) << message << "\n" << errors.toStdString();
  // The first CONNECT committed what was pending; the second insert of 10 failed alone, and
  // the end of the folder committed the rest of its work. The folder with failures is not
  // recorded as installed: it stays marked, so that the next run is refused.
  EXPECT_EQ(rows(), q("10=before,11=after"));
  EXPECT_EQ(version(), q("1.1.0.0"));
  EXPECT_EQ(sql(q("select setting_value from dict_setting where setting_id = "
                  "'UPDATE_VERSION_QRV'"))
                .toString(),
            q("1.1.1.0.0"));
}

TEST_F(PackageConnectDb, RunThatEndsWithoutASessionFailsClearly) {
  const TPackageRun run = this->run(item("insert into conn_items values (20, 'before');\n"
                                         "CONNECT {owner}\n"));
  EXPECT_NE(run.ExitCode, 0);
  expectNoPassword(run);
  EXPECT_TRUE(run.Files.value(q("ErrantScripts.txt"))
                  .contains(q("ORA-01005: null password given; logon denied")))
      << run.All().toStdString() << run.Files.keys().join(u',').toStdString();
  EXPECT_EQ(rows(), q("20=before"));
  EXPECT_EQ(version(), q("1.1.0.0"));
}

} // namespace
