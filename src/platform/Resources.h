// The executable's resources: named binary items (RCDATA), a string table by number and a
// version record, kept in a table appended to the executable file and read back from it
// (/proc/self/exe). tools/respack writes the table.
//
// Layout of the table, at the very end of the file (all integers little-endian):
//   entries..., directory, trailer
//   entry:     the raw bytes of one item
//   directory: u32 count, then per item: u8 kind (1 RCDATA, 2 string, 3 version),
//              u32 id, u16 name length, name (UTF-8, upper-cased), u64 offset, u64 size
//              (offset counted from the start of the table)
//   trailer:   u64 directory offset (from the start of the table), u64 table size,
//              8 bytes magic "TVKRES01"
// Entry contents: RCDATA the item's bytes (id 0); a string its UTF-8 text (empty name); the
// version record one UTF-8 JSON object {"FileVersion": "1.2.3.4", "ProductVersion": "...",
// "Strings": {"FileDescription": "...", ...}} (id 1, name "VERSION").
// Every offset and size is checked against the file before it is used: a damaged table is an
// EFileError naming the file, never a read outside it.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class QIODevice;

struct TVersionRecord {
  // Dotted numbers "major.minor.release.build" and the string values of the version record
  // (FileDescription, CompanyName, ProductName, ...).
  QString FileVersion;
  QString ProductVersion;
  QMap<QString, QString> Strings;
};

class TResourceTable {
public:
  // Reads the table of the given file; the running program when FileName is empty.
  // An executable without a table has no resources (every lookup fails). EFileError when the
  // file cannot be read or its table is damaged. RCDATA items are read from the file when
  // asked for, so a large archive is never held in memory twice.
  explicit TResourceTable(const QString &FileName = QString());

  bool HasTable() const { return FHasTable; }
  // EResNotFound ("Resource NAME not found") when the item is absent; names are compared
  // without regard to case.
  QByteArray RCData(const QString &Name) const;
  // Copies the item to Target a piece at a time, so that an archive of any size costs no more
  // memory than one piece; EResNotFound as RCData, EFileError when reading or writing fails.
  void SaveRCData(const QString &Name, QIODevice &Target) const;
  bool HasRCData(const QString &Name) const;
  QStringList RCDataNames() const;              // upper-cased, sorted
  qint64 RCDataSize(const QString &Name) const; // -1 when absent
  const QString &FileName() const { return FFileName; }
  // Empty text when the string table holds no such number.
  QString LoadStr(int Id) const;
  QMap<int, QString> Strings() const;
  std::optional<TVersionRecord> Version() const;

  // The table of the running program (read once); tests may point it at another file.
  static const TResourceTable &Self();
  static void SetSelfFile(const QString &FileName);

private:
  struct TItemPlace {
    qint64 Offset = 0; // from the start of the file
    qint64 Size = 0;
  };
  QString FFileName;
  bool FHasTable = false;
  QMap<QString, TItemPlace> FData;
  QMap<int, QString> FStrings;
  std::optional<TVersionRecord> FVersion;
};

// Writing side, used by tools/respack and by tests: the table for the given items, ready to
// be appended to an executable that has none (an existing table is replaced).
struct TResourceSet {
  QMap<QString, QByteArray> RCData;
  // RCDATA items read from files a piece at a time while the table is written, so that a large
  // archive is never held in memory; a name may stand in only one of the two maps.
  QMap<QString, QString> RCDataFiles;
  QMap<int, QString> Strings;
  std::optional<TVersionRecord> Version;
};
QByteArray BuildResourceTable(const TResourceSet &Set);
// Writes the table to Out as BuildResourceTable makes it; EFileError when an item's file cannot
// be read or Out cannot be written.
void WriteResourceTable(const TResourceSet &Set, QIODevice &Out);
// Copies Source to Target with Set appended (replacing a table Source already has) and keeps
// the executable bit; both are copied a piece at a time. EFileError on failure, and Target is
// then left as it was.
void WriteResourcesToExecutable(const QString &Source, const QString &Target,
                                const TResourceSet &Set);
