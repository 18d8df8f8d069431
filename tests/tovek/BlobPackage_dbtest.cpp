// Data blob items in packages made by scripts/make-package and run by the real program
// ("tovek -execute") against the test cluster: a binary and a text member written whole, and an
// item whose member or whose own archive is damaged refused with its message by make-package and,
// before anything runs, by the program, while the row keeps its old value; checked in the
// database and in the log archive.
#include "support/ShellTestSupport.h"

#include "DbSession.h"
#include "engine/archive/ZipArchive.h"
#include "platform/CodePage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

QByteArray md5Hex(const QByteArray &Bytes) {
  return QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex();
}

// Larger than the pieces the archive is read in and than an item the program deciphers in turn
// (a bigger one is deciphered on a worker thread ahead of unpacking), every byte value, no period.
QByteArray randomBytes(qsizetype Size) {
  QByteArray bytes(Size, Qt::Uninitialized);
  QRandomGenerator random(7);
  random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), Size / 4);
  return bytes;
}

const QByteArray kDescriptor = R"(<?xml version="1.0" encoding="windows-1251"?>
<blobs>
  <table table_name="pkg_blobs">
    <key_field field="id">1</key_field>
    <blob_field field="pic">PIC</blob_field>
  </table>
  <table table_name="pkg_blobs">
    <key_field field="id">1</key_field>
    <field_type>CLOB</field_type>
    <blob_field field="body">body</blob_field>
  </table>
</blobs>)";

class BlobPackageDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    owner = *testenv::OwnerLogon();
    for (const char *sql : {"drop table if exists pkg_blobs",
                            "create table pkg_blobs (id integer primary key, pic bytea, body text)",
                            "insert into pkg_blobs values (1, '\\x0102', 'old')"})
      OwnerSql(q(sql));
    ResetInstalledVersion();
  }
  void TearDown() override {
    if (testenv::TestDatabase())
      OwnerSql(q("drop table if exists pkg_blobs"));
  }

  // The blob item: the descriptor, the binary member and the text member (Windows-1251).
  QByteArray blobItem() const {
    const QString file = dir.filePath(q("item.bfb"));
    WriteZipArchive(
        file,
        {{q("data.xml"), kDescriptor}, {q("PIC.vbv"), picture}, {q("body.vbv"), ToCp1251(body)}});
    QFile item(file);
    return item.open(QIODevice::ReadOnly) ? item.readAll() : QByteArray();
  }

  // Makes the package of one blob item with scripts/make-package (or, where it refuses the item,
  // with the item as it stands, its refusal then in Refusal) and runs it unattended; the log
  // archive's members, decoded, joined.
  QString run(const QByteArray &Item, int &ExitCode, QString *Refusal = nullptr) {
    const QDir base(dir.path());
    base.mkpath(q("items/Upd1.1.1.0.0"));
    writeFile(base.filePath(q("items/Init.ini")), TestManifest(owner.user).toUtf8());
    writeFile(base.filePath(q("items/Upd1.1.1.0.0/010_data.bfb")), Item);
    const QString package = base.filePath(q("package"));
    const QString refusal = MakeUncheckedTestPackage(q(TOVEK_PROGRAM), base.filePath(q("items")),
                                                     owner.user, package, 120000);
    if (Refusal)
      *Refusal = refusal;
    else
      EXPECT_EQ(refusal, QString()) << "make-package refused the package";
    const QString log = base.filePath(q("run.out"));
    QFile::remove(log);
    const TExecuteRun run = RunExecute(package, log, 180000);
    EXPECT_TRUE(run.Finished);
    ExitCode = run.ExitCode;
    QString text = QString::fromLocal8Bit(run.Output + run.Errors);
    for (const auto &member : ZipMembers(log))
      text += u'\n' + FromCp1251(member.second);
    return text;
  }

  static void writeFile(const QString &Path, const QByteArray &Bytes) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
  }

  const QByteArray picture = randomBytes(9 * (1 << 20) + 8);
  const QString body = q("Текст 'документа'\r\nі другий рядок");
  testenv::DbLogon owner;
  QTemporaryDir dir;
  TTestTempFolder temp;
  TTestRegistry registry;
};

TEST_F(BlobPackageDb, BinaryAndTextMembersAreWrittenWhole) {
  int exitCode = -1;
  const QString log = run(blobItem(), exitCode);
  EXPECT_EQ(exitCode, 0) << log.toStdString();
  EXPECT_EQ(OwnerSql(q("select md5(pic) from pkg_blobs where id = 1")).toByteArray(),
            md5Hex(picture));
  EXPECT_EQ(OwnerSql(q("select body from pkg_blobs where id = 1")).toString(), body);
  EXPECT_TRUE(log.contains(q("update pkg_blobs\r  set    pic = :blob_field\r  where  id = '1'")))
      << log.toStdString();
  EXPECT_EQ(OwnerSql(q("select setting_value from dict_setting where setting_id = "
                       "'PROGRAM_VERSION_QRV'"))
                .toString(),
            q("1.2.0.0"));
}

TEST_F(BlobPackageDb, ADamagedItemFailsWithItsMessageAndTheRowKeepsItsValue) {
  struct Case {
    const char *what;
    std::function<void(QByteArray &)> damage;
    const char *message;
  };
  const Case cases[] = {
      // The binary member's data lies after its local header; bytes in its middle are changed.
      {"a member's data changed",
       [](QByteArray &item) {
         const qsizetype at = item.indexOf("PIC.vbv") + (1 << 20);
         for (qsizetype i = at; i < at + 64; ++i)
           item[i] = char(~item[i]);
       },
       "Архів пошкоджено: елемент \"PIC.vbv\""},
      {"the item's archive cut short", [](QByteArray &item) { item.truncate(item.size() / 2); },
       "Не вдалося відкрити архів"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A failed run leaves its mark, which would refuse the next run.
    OwnerSql(q("delete from dict_setting where setting_id = 'UPDATE_VERSION_QRV'"));
    QByteArray item = blobItem();
    c.damage(item);
    int exitCode = 0;
    QString refusal;
    const QString log = run(item, exitCode, &refusal);
    // Found before anything runs, by make-package and by the program alike.
    EXPECT_TRUE(refusal.contains(q(c.message))) << "make-package: " << refusal.toStdString();
    EXPECT_NE(exitCode, 0);
    EXPECT_TRUE(log.contains(q(c.message))) << log.toStdString();
    EXPECT_EQ(OwnerSql(q("select count(*) from dict_setting where setting_id = "
                         "'UPDATE_VERSION_QRV'"))
                  .toInt(),
              0);
    EXPECT_EQ(OwnerSql(q("select pic from pkg_blobs where id = 1")).toByteArray(),
              QByteArray("\x01\x02"));
    EXPECT_EQ(OwnerSql(q("select body from pkg_blobs where id = 1")).toString(), q("old"));
    EXPECT_EQ(OwnerSql(q("select setting_value from dict_setting where setting_id = "
                         "'PROGRAM_VERSION_QRV'"))
                  .toString(),
              q("1.1.0.0"));
  }
}

} // namespace
