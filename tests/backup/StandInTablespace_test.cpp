// A backup of a database with tablespaces outside the instance's files is refused while it is
// prepared: the files at rest keep only such a tablespace's link, so the archive would lack its
// data and a restore would break the database. The refusal names each tablespace and its folder,
// the service is never stopped and nothing is written; once they are gone the backup prepares.
#include "backup/cDBBackup.h"
#include "shared/util/uUtilites.h"
#include "support/BackupTestDoubles.h"
#include "support/StandInInstance.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
const QString prepareFailed =
    QStringLiteral("Підготовка до резервного копіювання завершена з помилками");

QString refusal(const QStringList &Lines) {
  return QStringLiteral("Резервну копію БД створити неможливо: табличні простори розміщені поза "
                        "файлами БД, і резервна копія не містила б їх даних:\r\n") +
         Lines.join(QStringLiteral("\r\n")) +
         QStringLiteral("\r\nВідновлення з такої копії пошкодило б БД.");
}
} // namespace

TEST(StandInTablespace, ABackupIsRefusedWhileATablespaceLiesOutsideTheInstancesFiles) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();

  // The tablespaces' folders, owned by the server's user as it requires, in a folder it can pass.
  QTemporaryDir spaces;
  ASSERT_TRUE(spaces.isValid());
  ASSERT_EQ(chmod(QFile::encodeName(spaces.path()).constData(), 0755), 0);
  const QString farA = spaces.path() + QStringLiteral("/far_a");
  const QString farB = spaces.path() + QStringLiteral("/far_b");
  for (const QString &folder : {farA, farB}) {
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(instance.GiveToServer(folder), QString());
  }
  const auto dropSpaces = qScopeGuard([&] {
    for (const char *drop :
         {"drop table if exists far_rows", "drop tablespace if exists tovek_far_a",
          "drop tablespace if exists tovek_far_b"})
      instance.SuperPsql(QString::fromLatin1(drop));
  });
  bool ok = false;
  instance.SuperPsql(QStringLiteral("create tablespace tovek_far_b location '%1'").arg(farB), &ok);
  ASSERT_TRUE(ok);
  instance.SuperPsql(QStringLiteral("create tablespace tovek_far_a location '%1'").arg(farA), &ok);
  ASSERT_TRUE(ok);
  instance.SuperPsql(QStringLiteral("create table far_rows tablespace tovek_far_a as "
                                    "select 1 as v"),
                     &ok);
  ASSERT_TRUE(ok);
  const QString started = instance.Psql(QStringLiteral("select pg_postmaster_start_time()"));
  ASSERT_FALSE(started.isEmpty());

  auto params = std::make_shared<TRecordingParams>();
  params->RegKey = GetInstalledServerKey();
  auto connect = std::make_shared<TFakeConnect>(instance.OwnerUser(), instance.OwnerPassword());
  connect->Connect();
  TcDBBackup backup(nullptr, connect, params.get(),
                    std::make_shared<TNullStartupRequestControler>());
  QTemporaryDir out;
  const QString archive = out.path() + QStringLiteral("/UpdateBackup.bkp");

  struct RefusalCase {
    const char *Name;
    QStringList Drop;  // run before the preparation, each alone: a tablespace is dropped outside
                       // a transaction
    QStringList Named; // what the refusal names, in order; empty: the backup prepares
  };
  const RefusalCase cases[] = {
      {"two tablespaces outside are each named with their folders",
       {},
       {QStringLiteral("TOVEK_FAR_A: ") + farA, QStringLiteral("TOVEK_FAR_B: ") + farB}},
      {"one left outside is still refused",
       {QStringLiteral("drop tablespace tovek_far_b")},
       {QStringLiteral("TOVEK_FAR_A: ") + farA}},
      {"none left: the backup prepares",
       {QStringLiteral("drop table far_rows"), QStringLiteral("drop tablespace tovek_far_a")},
       {}},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.Name);
    for (const QString &drop : c.Drop) {
      instance.SuperPsql(drop, &ok);
      ASSERT_TRUE(ok) << drop.toStdString();
    }
    params->Errors.clear();
    const bool prepared = backup.IsPrepare(archive, QString());
    if (c.Named.isEmpty()) {
      EXPECT_TRUE(prepared) << params->Errors.join(u'\n').toStdString();
      EXPECT_TRUE(params->Errors.isEmpty()) << params->Errors.join(u'\n').toStdString();
      continue;
    }
    EXPECT_FALSE(prepared);
    EXPECT_EQ(params->Errors, QStringList({refusal(c.Named), prepareFailed}))
        << params->Errors.join(u'\n').toStdString();
    // The service was never stopped, and nothing was written beside the archive's name.
    EXPECT_EQ(instance.Psql(QStringLiteral("select pg_postmaster_start_time()")), started);
    EXPECT_TRUE(CheckServiceState(instance.ServiceName(), SERVICE_CAN_STOP)) << "service runs";
    EXPECT_TRUE(
        QDir(out.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .isEmpty());
    EXPECT_TRUE(connect->IsConnected()) << "the application's connection is untouched";
  }
  EXPECT_EQ(instance.Psql(QStringLiteral("select pg_postmaster_start_time()")), started);
}
