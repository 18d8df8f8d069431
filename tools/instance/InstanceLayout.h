// The database instance stand-in's files at rest: how the running PostgreSQL cluster directory is
// packed into files laid out as the database server's own (data files, control file, redo log
// members, temporary file, parameter and password files) and unpacked again, byte for byte.
//
// Home folder R (the instance home), server home H = R/oraclexe/app/oracle/product/10.2.0/server:
//   R/oraclexe/oradata/<SID>/SYSTEM.DBF   group 0  everything not listed below (global/, ...)
//   R/oraclexe/oradata/<SID>/USERS.DBF    group 0  base/ (the databases' relation files)
//   R/oraclexe/oradata/<SID>/UNDO.DBF     group 0  pg_xact, pg_multixact, pg_subtrans, ...
//   R/oraclexe/app/oracle/flash_recovery_area/<SID>/onlinelog/O1_MF_1_2MRW5C6T_.LOG  group 1 pg_wal
//   R/oraclexe/app/oracle/flash_recovery_area/<SID>/onlinelog/O1_MF_2_2MRW5D89_.LOG  group 1
//                                                    pg_logical, pg_replslot, pg_snapshots
//   R/oraclexe/oradata/<SID>/CONTROL.DBF  group 2  global/pg_control
//   R/oraclexe/oradata/<SID>/TEMP.DBF     group 3  pg_stat, pg_stat_tmp
//   H/dbs/spfile<SID>.ora                 group 4  postgresql.conf, postgresql.auto.conf
//   H/database/PWD<SID>.ora               group 4  pg_hba.conf, pg_ident.conf
// Each file holds a pack: "TVKPACK1", then per entry a type byte (D folder, F file, L link),
// the mode (4 bytes), the path relative to the cluster directory (length and UTF-8 bytes) and,
// for files and links, the length (8 bytes) and the content. Integers are little-endian.
// The running cluster lives in R/run/pgdata, its socket in R/run/socket; R/instance.ini holds
// [Instance] SID, Edition (XE or SE), Version, Port and Host.
#pragma once

#include <QString>
#include <QStringList>

struct TInstanceFile {
  QString Path;  // absolute
  int Group = 0; // file group as the dictionary views report it
};

class TInstanceLayout {
public:
  explicit TInstanceLayout(const QString &Home, const QString &SID = QStringLiteral("XE"));
  QString Home() const { return FHome; }
  QString SID() const { return FSID; }
  QString OracleHome() const;
  QString SpFile() const;
  QString ClusterDir() const; // R/run/pgdata
  QString SocketDir() const;  // R/run/socket
  QString IniFile() const;    // R/instance.ini
  // Every file at rest, in the order of their groups.
  QList<TInstanceFile> Files() const;

  // Packs ClusterDir into the files at rest (each replaced atomically); a file at rest with
  // nothing to hold still gets an empty pack. False with ErrorText when a file cannot be read
  // or written.
  bool Pack(QString &ErrorText) const;
  // Recreates ClusterDir (mode 0700) from the files at rest; every file must be there.
  bool Unpack(QString &ErrorText) const;

  // The file at rest (index into Files) that holds the entry at that cluster-relative path.
  int TargetOf(const QString &RelativePath) const;

private:
  QString FHome;
  QString FSID;
};
