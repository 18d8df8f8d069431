// The fixture of the moved-files restore tests: this server's files in the Express Edition
// layout under a private instance home, a fake database service (a marker file tells whether it
// runs), the registry and TEMP of the test, the SQL tool stand-in, and an archive of a server
// whose files lay elsewhere.
#pragma once

#include "RestoreTestSupport.h"
#include "ScopedEnv.h"

#include "backup/cDBRestore.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace restoretest {

const QString ServerSuffix = QStringLiteral("/oraclexe/app/oracle/product/10.2.0/server");

// Restarts are allowed and the restore may go on without a connection.
class TGoOnController : public TNullStartupRequestControler {
public:
  bool AskContinueWithoutConnection() override { return true; }
};

inline QStringList layoutFiles(const QString &Root) {
  const QString data = Root + "/oraclexe/oradata/XE/";
  const QString log = Root + "/oraclexe/app/oracle/flash_recovery_area/XE/onlinelog/";
  return {data + "SYSTEM.DBF",
          data + "USERS.DBF",
          data + "UNDO.DBF",
          log + "O1_MF_1_2MRW5C6T_.LOG",
          log + "O1_MF_2_2MRW5D89_.LOG",
          data + "CONTROL.DBF",
          data + "TEMP.DBF",
          Root + ServerSuffix + "/database/PWDXE.ora",
          Root + ServerSuffix + "/dbs/spfileXE.ora"};
}

inline QString groupOf(const QString &Path) {
  const QString name = Path.section('/', -1);
  if (name.endsWith(".LOG"))
    return "1";
  if (name == "CONTROL.DBF")
    return "2";
  if (name == "TEMP.DBF")
    return "3";
  if (name.endsWith(".ora"))
    return "4";
  return "0";
}

class MovedRestoreTest : public ::testing::Test {
protected:
  QTemporaryDir tmp;
  QString root, oldRoot, marker, temp, startLog;
  std::optional<ScopedEnv> registry, services, tool, tempEnv;

  void SetUp() override {
    root = tmp.filePath("inst");
    oldRoot = "/old/home";
    marker = tmp.filePath("running");
    temp = tmp.filePath("temp");
    QDir().mkpath(temp);
    registry.emplace("TOVEK_REGISTRY_DIR", QFile::encodeName(tmp.filePath("registry")));
    {
      TRegistry reg(HKEY::HKEY_LOCAL_MACHINE);
      reg.OpenKey("\\SOFTWARE\\Dalmek\\InstalledComponents\\SERVER", true);
      reg.WriteString("PATH", root + ServerSuffix);
    }
    // Each start notes what the password file holds at that moment (one line per start).
    startLog = tmp.filePath("starts.log");
    QFile::remove(startLog);
    WriteTestFile(tmp.filePath("services.ini"),
                  QStringLiteral("[OracleServiceXE]\nStatus=sh -c \"test -f '%1' || exit 3\"\n"
                                 "Start=sh -c \"cat '%2' >> '%3'; echo >> '%3'; touch '%1'\"\n"
                                 "Stop=rm -f \"%1\"\nTimeout=5\n")
                      .arg(marker, root + ServerSuffix + "/database/PWDXE.ora", startLog)
                      .toUtf8());
    services.emplace("TOVEK_SERVICES_FILE", QFile::encodeName(tmp.filePath("services.ini")));
    SetServiceControl(nullptr);
    tool.emplace("TOVEK_SQLPLUS", QFile::encodeName(QCoreApplication::applicationDirPath() +
                                                    "/../../tools/sqlplus/tovek-sqlplus"));
    tempEnv.emplace("TEMP", QFile::encodeName(temp));
    // This server's files: the built-in Express Edition map, each a pack the SQL tool accepts.
    WriteTestFile(root + "/instance.ini", "[Instance]\nSID=XE\n");
    for (const TDBFile &file : TcDBRestore::XEFileMap(root))
      WriteTestFile(file.Folder + "/" + file.Name, "TVKPACK1 live " + file.Name.toUtf8());
    WriteTestFile(marker, "");
  }
  void TearDown() override { SetServiceControl(nullptr); }

  // The archive of a server under oldRoot: the stand-in's files and the description, to which
  // extra lines of group sections may be added ("4" -> "name=folder").
  QString archive(const QList<TMember> &extra = {},
                  const QMap<QString, QStringList> &extraDescription = {}) {
    QString inf = "[BackUpInfo]\r\nOracleHome=" + oldRoot + ServerSuffix +
                  "\r\nOracleSID=XE\r\nOraVersion=10.2.0.1.0\r\nIsOraXE=-1\r\nDrive=/\r\n";
    QList<TMember> members;
    QMap<QString, QStringList> sections;
    for (const QString &path : layoutFiles(oldRoot)) {
      const QString name = path.section('/', -1);
      QString folder = path.left(path.lastIndexOf('/'));
      if (groupOf(path) == "4")
        folder += '/';
      sections[groupOf(path)].append(name + "=" + folder);
      members.append({path.mid(1), "TVKPACK1 archived " + name.toUtf8()});
    }
    for (auto it = extraDescription.cbegin(); it != extraDescription.cend(); ++it)
      sections[it.key()] += it.value();
    for (const QString &group : sections.keys())
      inf += "[" + group + "]\r\n" + sections[group].join("\r\n") + "\r\n";
    members += extra;
    members.append({"backup.inf", ToCp1251(inf)});
    const QString path = tmp.filePath("UpdateBackup.bkp");
    WriteTestFile(path, "");
    restoretest::WriteZip(path, members);
    return path;
  }
  QStringList starts() const {
    return QString::fromUtf8(ReadTestFile(startLog)).split('\n', Qt::SkipEmptyParts);
  }
  QByteArray live(const QString &relative) const { return ReadTestFile(root + "/" + relative); }
};

} // namespace restoretest
