// The contracts between the upgrade engine and the programs that host it: the progress and log
// sink, the connection access and the data-check hook the host implements, and the algorithm,
// priority, version-condition and settings services the engine implements.
#pragma once

#include <QDomDocument>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>

class TZipArchive;
class TOracleSessionEx;
class IParamStructProvider;

// Everything the upgrade algorithm needs from the runner.
struct TParamStruct {
  std::shared_ptr<QDomDocument> XMLDocument; // the parsed manifest Init.ini
  TZipArchive *Zip = nullptr;                // the opened upgrade archive, not owned
  QString CurrentVersion;                    // installed version of the product or module
  QString NextVersion;                       // VERSION/RANGE/END: recorded after a clean run
  QString BeginVersion;                      // VERSION/RANGE/BEGIN: the lowest one it is for
  QString SettingsName;                      // file name of the manifest entry
  QString ProductName;                       // PROGRAM_NAME, or MODULE in module mode
};

// Bits of the set that FillParams takes; they follow the provider's order, not the fields'.
enum TFillParam : uint8_t {
  fpXMLDocument = 0,
  fpZip = 1,
  fpCurrentVersion = 2,
  fpSettingsName = 3,
  fpProductName = 4,
  fpNextVersion = 5,
  fpBeginVersion = 6
};
using TFillParams = uint8_t;
constexpr TFillParams FillFlag(TFillParam Param) { return TFillParams(1u << Param); }
constexpr TFillParams AllFillParams = 0x7F;

// One progress message for the host.
struct TProgressParam {
  int32_t Min = 0;
  int32_t Value = 0;    // upper bound for a range, the position for a position
  int32_t Position = 0; // position set together with a range
  uint8_t Bar = 0;      // 0 the main bar (folders), 1 the sub bar (items)
  QString Text;
};

// The host's progress, stop query and log-member sink.
class IProgressUpdater {
public:
  static constexpr const char *IID = "{2371457B-EEE7-41E1-87A6-F8DC00BEA4C2}";
  virtual ~IProgressUpdater() = default;
  virtual void SetProgressRange(const TProgressParam &Param) = 0;
  virtual void SetProgressPosition(const TProgressParam &Param) = 0;
  virtual void SetStatus(const QString &Text) = 0;
  virtual bool IsStopped() = 0;
  virtual void EndProgress(int32_t LastIndex) = 0;
  virtual void SaveLog(const QString &Name, const QString &Text) = 0;
  // Saves a log member whose text comes in pieces, so that a long log is never held whole: Pieces
  // calls the sink it is given with each piece in turn. A host without a better way joins the
  // pieces and saves them through SaveLog.
  using TLogSink = std::function<void(QStringView Piece)>;
  using TLogPieces = std::function<void(const TLogSink &Sink)>;
  virtual void SaveLogPieces(const QString &Name, const TLogPieces &Pieces) {
    QString text;
    Pieces([&text](QStringView Piece) { text += Piece; });
    SaveLog(Name, text);
  }
};

// What a host offers next to its progress sink (found by a query on it) when its run may be
// ended at once, in the middle of an item (an operator's signal to a console run). Unlike a stop,
// which lets the item that runs finish and records its folder, an interruption gives up the item
// after the statement that runs: the run ends as failed, its pending work is rolled back, and
// the folder it was in keeps its update row, since only part of it ran.
class IRunInterruption {
public:
  virtual ~IRunInterruption() = default;
  // Why the run is to end now; empty while it is not.
  virtual QString Interruption() = 0;
  // Where the run got to, for a host whose stop means something else on either side: before
  // the first folder is marked a stop leaves the database as it was; once the new version is
  // recorded the run is done, and what follows (the service scripts, the logs) only ends it.
  enum class TRunPoint { Marking, Recorded };
  virtual void RunReached(TRunPoint Point) { (void)Point; }
  // Whether a copy of the database from before the run exists to go back to: the closing note
  // of a run that left a folder marked offers it only then.
  virtual bool HasBackup() { return true; }
};

// What a host offers next to its progress sink (found by a query on it) when it tells each item
// that failed as it fails, apart from the log archive (a console whose caller may keep only
// standard error). Reason names the item and, for a script, the line and error of its first
// failed statement.
class IItemFailureListener {
public:
  virtual ~IItemFailureListener() = default;
  virtual void ItemFailed(const QString &Item, const QString &Reason) = 0;
};

// The host's session, connection and user check.
class IParamServerConnection {
public:
  static constexpr const char *IID = "{A5FBCC1D-FC92-4855-8673-66A3E8B87A89}";
  virtual ~IParamServerConnection() = default;
  virtual TOracleSessionEx *GetSession() = 0;
  virtual bool Connect() = 0;
  virtual bool IsSameUser(const QString &UserName) = 0;
};

// The data check the wizard offers next to its progress sink (found by a query on it).
class IDataVerification {
public:
  static constexpr const char *IID = "{20393335-F1F3-4C1A-BA7A-F91FF8DE5CF7}";
  virtual ~IDataVerification() = default;
  virtual bool CheckData() = 0;
  virtual bool AskKeepLastVersion() = 0;
};

// The upgrade algorithm as the runner drives it.
class IAlgorithmExecutor {
public:
  static constexpr const char *IID = "{CAA6C558-7CCD-48FC-B5D5-0DE68E67D93B}";
  virtual ~IAlgorithmExecutor() = default;
  virtual void Execute(IParamStructProvider *Provider) = 0;
  virtual bool HasErrors() = 0;
  // The reason the last run ended early (empty when it did not), for the host to show.
  virtual QString GetErrorText() = 0;
};

// Priorities, folder depth, service-script names and the installed version, for the archive
// model.
class IPriorityChecker {
public:
  static constexpr const char *IID = "{2F921EFA-20BA-4ABE-832E-A6F6E08A55A7}";
  virtual ~IPriorityChecker() = default;
  virtual int32_t GetPriority(const QString &FolderName) = 0;
  virtual int32_t GetFolderLevel() = 0;
  virtual bool IsServiceScript(const QString &FileName) = 0;
  virtual void GetCurrentVersion(QString &Version) = 0;
};

// A version condition of the upgrade; a failed check appends its message to the runner's errors.
class IVersionConditionChecker {
public:
  virtual ~IVersionConditionChecker() = default;
  virtual bool Check() = 0;
};

// The runner's settings for the algorithm.
class IParamStructProvider {
public:
  static constexpr const char *IID = "{86CE17D4-1DBA-418A-9071-17AED578EB43}";
  virtual ~IParamStructProvider() = default;
  // Fills the selected fields, leaves the others, returns how many it filled.
  virtual int32_t FillParams(TFillParams Params, TParamStruct &ParamStruct) = 0;
};
