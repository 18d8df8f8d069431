// The database instance stand-in's files at rest: how the running PostgreSQL cluster directory is
// packed into files laid out as the database server's own (data files, control file, redo log
// members, temporary file, parameter and password files) and unpacked again, byte for byte.
//
// Home folder R (the instance home), server home H = R/oraclexe/app/oracle/product/10.2.0/server:
//   R/oraclexe/oradata/<SID>/SYSTEM.DBF   group 0  everything not listed below (global/, ...)
//   R/oraclexe/oradata/<SID>/USERS.DBF    group 0  base/ (the databases' relation files)
//   R/oraclexe/oradata/<SID>/UNDO.DBF     group 0  pg_xact, pg_multixact, pg_subtrans, ...
//   R/oraclexe/oradata/<SID>/SYSAUX.DBF, VYR_BLOB_01.DBF, VYR_DICT_01.DBF, VYR_INDEX_01.DBF,
//     VYR_WORK_01.DBF, VYR_LOG_01.DBF    group 0  nothing (empty packs: the server's own file set)
//   R/oraclexe/app/oracle/flash_recovery_area/<SID>/onlinelog/O1_MF_1_2MRW5C6T_.LOG  group 1 pg_wal
//   R/oraclexe/app/oracle/flash_recovery_area/<SID>/onlinelog/O1_MF_2_2MRW5D89_.LOG  group 1
//                                                    pg_logical, pg_replslot, pg_snapshots
//   R/oraclexe/oradata/<SID>/CONTROL.DBF  group 2  global/pg_control
//   R/oraclexe/oradata/<SID>/TEMP.DBF     group 3  pg_stat, pg_stat_tmp
//   H/dbs/spfile<SID>.ora                 group 4  postgresql.conf, postgresql.auto.conf
//   H/database/PWD<SID>.ora               group 4  pg_hba.conf, pg_ident.conf
//   H/database/init<SID>.ora              group 4  nothing (an empty pack)
// Each file holds a pack: "TVKPACK1", then per entry a type byte (D folder, F file, L link),
// the mode (4 bytes), the path relative to the cluster directory (length and UTF-8 bytes) and,
// for files and links, the length (8 bytes) and the content. Integers are little-endian.
// The running cluster lives in R/run/pgdata, its socket in R/run/socket; R/instance.ini holds
// [Instance] SID, Edition (XE or SE), Version, Port and Host.
// While R/run/pgdata exists it is newer than the files at rest (it is removed only once packed),
// so it is never unpacked over: a stop whose packing failed leaves it for the next stop, and the
// next start runs the server over it. Packs and cluster files are streamed in chunks, so packing
// and unpacking take the same memory whatever the cluster's size.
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

  // Packs ClusterDir into the files at rest: every pack is written beside its file first and
  // the files are replaced only once all are written; a file at rest with nothing to hold still
  // gets an empty pack. False with ErrorText when a file cannot be read or written, and when the
  // write-ahead log (pg_wal, or a link in it) is a link that leads outside ClusterDir: the files
  // at rest would hold only the link.
  bool Pack(QString &ErrorText) const;
  // Recreates ClusterDir (mode 0700) from the files at rest; every file must be there. Refuses
  // while ClusterDir exists (it holds changes the files at rest may lack); a failed unpacking
  // leaves no ClusterDir behind.
  bool Unpack(QString &ErrorText) const;
  // Removes ClusterDir once packed: renamed aside first, so that no half-removed cluster is left
  // where it would block the next start.
  bool DiscardCluster(QString &ErrorText) const;

  // What the instance's dictionary views read (the cluster's tovek_instance.list): the files of
  // groups 0 to 3, the server parameter file, SID, edition, version and host.
  QString FileList(const QString &Edition, const QString &Version, const QString &Host) const;
  // Writes the port, the socket folder and the stand-in's fixed server settings into the
  // cluster's postgresql.auto.conf (other settings there are kept), quoted so that any folder
  // name reaches the server unchanged. False with ErrorText for a port that is not a number or a
  // folder name no settings file can carry (a line break).
  bool WriteServerSettings(const QString &Port, QString &ErrorText) const;

  // The file at rest (index into Files) that holds the entry at that cluster-relative path.
  int TargetOf(const QString &RelativePath) const;

private:
  bool UnpackInto(const QString &Root, QString &ErrorText) const;
  QString FHome;
  QString FSID;
};
