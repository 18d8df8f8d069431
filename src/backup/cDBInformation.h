// The description of one database installation as the backup and restore need it: instance name,
// server home, version, edition, host and every database file with its file group. The live
// variant reads it from the running database, the static one from a backup archive's description.
//
// On this platform paths are POSIX paths: folders are separated by "/" (where the original
// wrote "\"), names keep their letter case (the server home is not lower-cased, which would
// point elsewhere on a case-sensitive file system) and there are no drive letters. The database
// instance is the stand-in of tools/instance, whose dictionary views (db/instance.sql) report
// the files at rest of the instance.
#pragma once

#include "backup/DBFile.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class IApplicationParams;
class TOracleSession;
class TOracleQuery;
class TVCLUnZip;
class TcScriptGenerator;

struct TsDBUser {
  QString UserName;
  QString Password;
  QString Role;
};

class TcParentDBInformation {
public:
  explicit TcParentDBInformation(IApplicationParams *Params);
  virtual ~TcParentDBInformation();
  TcParentDBInformation(const TcParentDBInformation &) = delete;
  TcParentDBInformation &operator=(const TcParentDBInformation &) = delete;

  QString SID;        // the database name
  QString OracleHome; // the server home, without a trailing separator
  QString OraVersion; // for example 10.2.0.1.0
  bool IsXE = false;  // Express Edition
  QString Localhost;  // the host name the server reports for itself
  // One entry per database file.
  TDBFileMap FileList;
  QStringList FilePaths; // full path of each file, in the order of FileList
  IApplicationParams *Params = nullptr;

  // OracleHome/database/init<SID>.ora and OracleHome/database/PWD<SID>.ora.
  QString GetInitFileName() const;
  QString GetPwdFileName() const;
  // OracleHome/dbs/spfile<SID>.ora here; the live information gives what the database reports.
  virtual QString GetSpFileName() const;
  // A connection probe; nothing calls it and the base answers False.
  virtual bool CanConnectAs(const TsDBUser &User);

  // Checks a backup archive (Self describes it) against the installed server Live: 0 it does
  // not fit (a message was shown) or no rename script can be made; 1 its files go back to the
  // same places; 2 they must move and Generator holds the rename script generator.
  uint8_t CheckArchiveAgainstServer(TcParentDBInformation *Live, TVCLUnZip *Zip,
                                    std::unique_ptr<TcScriptGenerator> &Generator);

protected:
  // Appends the text parameter file (when it exists), the password file (always) and the
  // server parameter file (when it exists), as group 4.
  void AppendParamFiles();
};

// Read from the running database through Session, which must be connected; the session is
// disconnected at the end.
class TcLiveDBInformation : public TcParentDBInformation {
public:
  TcLiveDBInformation(IApplicationParams *Params, TOracleSession *Session);
  ~TcLiveDBInformation() override;

  QString GetSpFileName() const override;

  // The texts of the two queries (for tests and for the stand-in's views).
  static QString ServerQueryText();
  static QString OracleHomeQueryText();
  static QString FileListQueryText();

private:
  void Load();

  TOracleSession *FSession;
  QString FFileListSQL;
  std::unique_ptr<TOracleQuery> FFileQuery;
  std::unique_ptr<TOracleQuery> FServerQuery;
  QString FSpFile;
};

// Built from the description stored in a backup archive.
class TcStaticDBInformation : public TcParentDBInformation {
public:
  TcStaticDBInformation(IApplicationParams *Params, const QString &SID, const QString &OracleHome,
                        const QString &OraVersion, const QString &Localhost, bool IsXE,
                        const TDBFileMap &Files);
};
