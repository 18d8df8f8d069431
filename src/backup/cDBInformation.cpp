/*
 * Describes one database installation (name, server home, version, edition, host and file list)
 * for the backup and restore code. TcLiveDBInformation fills it by querying a connected server.
 * TcStaticDBInformation fills it from values read out of an archive's description. Both end by
 * appending the parameter files through AppendParamFiles, so FileList and FilePaths stay parallel
 * lists. CheckArchiveAgainstServer compares an archive's description with an installed server's.
 * It answers 0, 1 or 2, and for 2 it hands over a script generator that relocates the files.
 */
#include "cDBInformation.h"

#include "backup/BackupUnZip.h"
#include "backup/cDBDataStructure.h"
#include "backup/cMoveScriptGenerator.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "shared/lib/uInterfaceShared.h"

#include <QFileInfo>

namespace {
// Line ends used when joining query parts and message lines.
const QString crlf = QStringLiteral("\r\n");

} // namespace

TcParentDBInformation::TcParentDBInformation(IApplicationParams *Params) : Params(Params) {}

TcParentDBInformation::~TcParentDBInformation() = default;

// The server home may be stored with or without a trailing separator; WithSlash makes sure exactly
// one sits between home and "database/". For example, SID "XE" gives <home>/database/initXE.ora.
QString TcParentDBInformation::GetInitFileName() const {
  return WithSlash(OracleHome) + QStringLiteral("database/") +
         QStringLiteral("init%1.ora").arg(SID);
}

QString TcParentDBInformation::GetPwdFileName() const {
  return WithSlash(OracleHome) + QStringLiteral("database/") + QStringLiteral("PWD%1.ora").arg(SID);
}

QString TcParentDBInformation::GetSpFileName() const {
  return WithSlash(OracleHome) + QStringLiteral("dbs/") + QStringLiteral("spfile%1.ora").arg(SID);
}

// The base class has no connection to try, so it refuses every user.
bool TcParentDBInformation::CanConnectAs(const TsDBUser &) { return false; }

// Each appended entry goes into both FileList and FilePaths, so their indexes keep matching. The
// password file is added without checking that it exists. The server parameter file is checked for
// an empty name first, because the live override returns whatever the database reported, which can
// be nothing.
void TcParentDBInformation::AppendParamFiles() {
  const auto append = [this](const QString &Path) {
    FileList.append({FileNameOf(Path), PlainFolder(FolderOf(Path)), fgParamFile});
    FilePaths.append(Path);
  };
  const QString init = GetInitFileName();
  if (QFileInfo(init).isFile())
    append(init);
  append(GetPwdFileName());
  const QString spfile = GetSpFileName();
  if (!spfile.isEmpty() && QFileInfo(spfile).isFile())
    append(spfile);
}

// Self is the archive's description and Live is the installed server. Generator is cleared on
// entry, so it is non-null only when 2 is returned.
uint8_t
TcParentDBInformation::CheckArchiveAgainstServer(TcParentDBInformation *Live, TVCLUnZip *Zip,
                                                 std::unique_ptr<TcScriptGenerator> &Generator) {
  TOVEK_ASSERT(Zip != nullptr, QStringLiteral("CheckArchiveAgainstServer: Zip"));
  TOVEK_ASSERT(Live != nullptr, QStringLiteral("CheckArchiveAgainstServer: Live"));
  Generator.reset();
  // A different instance name means the archive belongs to another database, so nothing further is
  // compared.
  if (Live->SID != SID) {
    if (Params)
      Params->ShowError(QStringLiteral("Архів не являється архівом бази даних даної програми"));
    return 0;
  }
  // Only the text before the first dot is compared, so "10.2.0.1.0" and "10.1.0" both give "10"
  // and match. Two versions that both lack a dot both give an empty string and also match.
  const auto major = [](const QString &Version) {
    const int dot = Version.indexOf(u'.');
    return dot < 0 ? QString() : Version.left(dot);
  };
  if (Live->IsXE != IsXE ||
      major(Live->OraVersion).compare(major(OraVersion), Qt::CaseInsensitive) != 0) {
    if (Params)
      Params->ShowError(QStringLiteral("Архів зроблений на версії сервера, що відрізняється ") +
                        crlf + QStringLiteral("від встановленого на комп'ютері "));
    return 0;
  }
  // The generator compares the archive's file locations with the live server's to decide which
  // files must be moved.
  auto generator = std::make_unique<TcScriptGenerator>(Zip, FileList, Live->FileList);
  try {
    generator->Generate();
  } catch (ENotScriptMaked &) {
    return 0; // no script can be made: the archive does not fit, without a further message
  }
  // A generator that produced no rename lines means every file returns to its old place.
  if (!generator->HasScript())
    return 1;
  Generator = std::move(generator);
  return 2;
}

// ---------------------------------------------------------------------------------------------

TcLiveDBInformation::TcLiveDBInformation(IApplicationParams *Params, TOracleSession *Session)
    : TcParentDBInformation(Params), FSession(Session) {
  TOVEK_ASSERT(Params != nullptr, QStringLiteral("TcLiveDBInformation: Params"));
  TOVEK_ASSERT(Session != nullptr, QStringLiteral("TcLiveDBInformation: Session"));
  // The queries are prepared before Load, and Load must come last. It logs the session off, so
  // nothing after it could use the session.
  FFileListSQL = FileListQueryText();
  FFileQuery = std::make_unique<TOracleQuery>(Session);
  FServerQuery = std::make_unique<TOracleQuery>(Session);
  Load();
}

TcLiveDBInformation::~TcLiveDBInformation() = default;

// Gives the server parameter file that Load read from the database (group 4 of the file query),
// rather than the path derived from the home.
QString TcLiveDBInformation::GetSpFileName() const { return FSpFile.trimmed(); }

// Returns one row per "Oracle Database" product component. is_express is 1 when the product name
// contains " Express Edition ", which Load turns into IsXE.
QString TcLiveDBInformation::ServerQueryText() {
  return QStringLiteral("select case when pcv.product like '% Express Edition %'") + crlf +
         QStringLiteral("            then 1 else 0 end is_express,") + crlf +
         QStringLiteral("            pcv.version,") + crlf +
         QStringLiteral("        SYS_CONTEXT ( 'userenv', 'HOST' )  host,") + crlf +
         QStringLiteral("        SYS_CONTEXT ( 'userenv', 'DB_NAME' ) db_name") + crlf +
         QStringLiteral("from product_component_version pcv") + crlf +
         QStringLiteral("where pcv.product like 'Oracle Database%'");
}

// For example, the value "/u01/app/home/dbs/spfileXE.ora" has its second-to-last "/" just before
// "dbs", so ora_home is "/u01/app/home".
QString TcLiveDBInformation::OracleHomeQueryText() {
  // The server home is the folder two levels above the server parameter file (home/dbs/file).
  // POSIX separators, and no lower-casing: names are case-sensitive here. A path without two
  // separators (no spfile at all) gives an empty home: this server refuses the negative length
  // for which the original's server answered null.
  return QStringLiteral("select substr(value, 1, greatest(instr(value, '/', -1, 2)-1, 0)) "
                        "ora_home \r") +
         QStringLiteral("from v$parameter v \r") + QStringLiteral("where v.NAME = 'spfile'");
}

// Each part is "select <column>, <group> group_file from <view>". The constant in the second
// column tells Load which group a file belongs to: 0 data, 1 redo log, 2 control, 3 temp, 4 server
// parameter file.
QString TcLiveDBInformation::FileListQueryText() {
  struct Part {
    const char *Head;
    int Group;
    const char *Tail;
  };
  static const Part parts[] = {
      {"select name, ", 0, " group_file  from sys.v_$datafile"},
      {"select member, ", 1, " group_file   from sys.v_$logfile"},
      {"select name, ", 2, " group_file  from sys.v_$controlfile"},
      {"select name, ", 3, " group_file  from sys.v_$tempfile"},
      {"select a.value, ", 4, " group_file  from v$parameter2 a where a.name = 'spfile'"},
  };
  QStringList selects;
  for (const Part &p : parts)
    selects.append(QLatin1String(p.Head) + QString::number(p.Group) + QLatin1String(p.Tail));
  // The five selects are joined with "union all", so files from every view arrive in one result
  // set.
  return selects.join(crlf + QStringLiteral("union all") + crlf);
}

void TcLiveDBInformation::Load() {
  // Clearing first lets Load rebuild the lists from scratch rather than append to earlier
  // contents.
  FileList.clear();
  FilePaths.clear();

  FServerQuery->SetSQL(ServerQueryText());
  FServerQuery->Execute();
  // With no matching product row, SID, IsXE, version and host keep their previous values.
  if (!FServerQuery->Eof()) {
    SID = FServerQuery->Field(QStringLiteral("db_name")).toString();
    IsXE = FServerQuery->Field(QStringLiteral("is_express")).toLongLong() == 1;
    OraVersion = FServerQuery->Field(QStringLiteral("version")).toString();
    Localhost = FServerQuery->Field(QStringLiteral("host")).toString();
  }
  FServerQuery->Close();

  FServerQuery->SetSQL(OracleHomeQueryText());
  FServerQuery->Execute();
  // The home query must yield a row with a field named ora_home. Any other shape is treated as a
  // program fault, not as a server condition.
  TOVEK_ASSERT(!FServerQuery->Eof(),
               QStringLiteral("Запит на отримання директорії Оракл змінено таким чином, ") + crlf +
                   QStringLiteral("що не повертає ні одного запису"));
  TOVEK_ASSERT(FServerQuery->FieldIndex(QStringLiteral("ora_home")) >= 0,
               QStringLiteral("В запиті на отримання директорії Оракл змінено назву поля") + crlf);
  OracleHome = FServerQuery->Field(QStringLiteral("ora_home")).toString();
  FServerQuery->Close();

  FFileQuery->SetSQL(FFileListSQL);
  FFileQuery->Execute();
  for (; !FFileQuery->Eof(); FFileQuery->Next()) {
    const QString name = FFileQuery->Field(0).toString();
    const int group = FFileQuery->Field(1).toInt();
    // The server parameter file is not listed from the query. It is kept in FSpFile, and
    // AppendParamFiles adds it later through GetSpFileName, together with the init and password
    // files.
    if (group == fgParamFile) {
      FSpFile = name;
    } else {
      TOVEK_ASSERT(group >= 0 && group < fgParamFile,
                   QStringLiteral("Файли даного типу не підтримуються") + crlf);
      FileList.append({FileNameOf(name), PlainFolder(FolderOf(name)), group});
      FilePaths.append(name);
    }
  }
  FFileQuery->Close();

  // The parameter files are appended only after the database's own files, so they come last in
  // both lists.
  AppendParamFiles();
  FSession->LogOff();
}

// ---------------------------------------------------------------------------------------------

TcStaticDBInformation::TcStaticDBInformation(IApplicationParams *Params, const QString &SID,
                                             const QString &OracleHome, const QString &OraVersion,
                                             const QString &Localhost, bool IsXE,
                                             const TDBFileMap &Files)
    : TcParentDBInformation(Params) {
  // Every descriptive value must be non-empty. Callers substitute defaults (such as "XE" or
  // "10.0.1") before constructing.
  TOVEK_ASSERT(!SID.isEmpty(), QStringLiteral("TcStaticDBInformation: SID"));
  TOVEK_ASSERT(!OracleHome.isEmpty(), QStringLiteral("TcStaticDBInformation: OracleHome"));
  TOVEK_ASSERT(!OraVersion.isEmpty(), QStringLiteral("TcStaticDBInformation: OraVersion"));
  TOVEK_ASSERT(!Localhost.isEmpty(), QStringLiteral("TcStaticDBInformation: Localhost"));
  this->SID = SID;
  this->OracleHome = OracleHome;
  this->OraVersion = OraVersion;
  this->Localhost = Localhost;
  this->IsXE = IsXE;
  // The archive's list is taken as given. FilePaths is rebuilt entry by entry so each path has the
  // same index as its FileList entry.
  FileList = Files;
  for (const TDBFile &file : Files) {
    // Each entry needs a name, a non-blank folder and a group from data file to parameter file.
    // Any other entry is reported as a program fault, showing its name, folder and group.
    TOVEK_ASSERT(!file.Name.isEmpty() && !file.Folder.trimmed().isEmpty() &&
                     file.Group >= fgDataFile && file.Group <= fgParamFile,
                 QStringLiteral("TcStaticDBInformation: невірний запис файлу %1=%2,%3")
                     .arg(file.Name, file.Folder)
                     .arg(file.Group));
    FilePaths.append(file.Path());
  }
  // Checked before AppendParamFiles, which grows both lists together.
  TOVEK_ASSERT(FilePaths.size() == FileList.size(),
               QStringLiteral("TcStaticDBInformation: FilePaths"));
  AppendParamFiles();
}
