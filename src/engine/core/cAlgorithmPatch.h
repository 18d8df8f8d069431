// The upgrade algorithm: reads the folder priorities of the manifest, plans the version folders
// that are due, runs every item of each folder through the executor its extension selects,
// records the versions in dict_setting, commits or rolls back, runs the service scripts and
// leaves the log members.
#pragma once

#include "engine/core/Masks.h"
#include "engine/core/cParseArchiv.h"
#include "engine/core/cPatchExecIntf.h"
#include "engine/core/cTOVEKServiceScript.h"

#include <QList>
#include <QPair>
#include <QString>
#include <map>
#include <memory>

class TcBaseExecutor;
class TStream;
class TStringStream;
class TMemoryStream;

class TcAlgorithmPatch : public IAlgorithmExecutor, public IPriorityChecker {
public:
  // Assertions: every field of Params and the progress sink must be given. The sink is not
  // owned: the caller keeps it alive as long as the algorithm runs.
  TcAlgorithmPatch(const TParamStruct &Params, IProgressUpdater *Progress);
  ~TcAlgorithmPatch() override;

  void Execute(IParamStructProvider *Provider) override;
  bool HasErrors() override;
  QString GetErrorText() override { return FErrorText; }

  int32_t GetPriority(const QString &FolderName) override;
  int32_t GetFolderLevel() override { return 1; }
  bool IsServiceScript(const QString &FileName) override;
  void GetCurrentVersion(QString &Version) override;

  const QString &ProgramVersionId() const { return FProgramVersionId; }
  const QString &UpdateVersionId() const { return FUpdateVersionId; }

  // The two generated blocks as this system's database runs them.
  static QString UpdateRowScript(const QString &UpdateVersionId, const QString &Version);
  static QString VersionScript(const QString &UpdateVersionId, const QString &ProgramVersionId,
                               const QString &Version);

  // Reads the folder priorities of the manifest's ALGORITHM element (every Execute does).
  void ReadPriorities();
  // Judges the whole package as a run judges the folders due before it marks the first one,
  // every version folder of the archive taken as due (whatever the current version): what this
  // refuses, with the run's message, a run refuses before it changes anything. Instead of
  // Execute, never beside it on one object.
  void CheckPackage();

private:
  void Flatten(const QDomNode &Node, const QString &Prefix);
  void StorePriority(const QString &Path, const QString &Text);
  // How the walk of one folder ended.
  enum class TFolderEnd {
    Complete,   // every item ran without an error and the folder's version is recorded
    NotStarted, // a stop came, or the mark could not be written, before any item ran
    LeftMarked  // a stop or an error came on the way: the update row stays, no version is
                // recorded, so that no later run takes the folder for installed
  };
  TFolderEnd RunFolder(TcVersionFileContainer &Container);
  // Reads the priorities, plans the folders due (or every folder) in version order and checks
  // them (CheckItems).
  void PlanAndCheck(bool EveryFolder);
  // Before any folder is marked as being installed: every due folder's version can be recorded,
  // every item of it has an extension and reads through whole within the size its directory gives
  // and the bound of one entry, and what its executor can judge without the database holds (a
  // script without a NUL byte, a report archive that opens with its index and records, a blob
  // item's descriptor and data members, its data within what the server takes). The first that
  // does not ends the run with its message while the database is still untouched.
  void CheckItems();
  void CheckItem(const QString &Folder, const TItemEntry &Item);
  // The executor key of an item's extension: its own, or SCRIPT for one without an executor.
  QString ExecutorKey(const QString &Extension) const;
  TcBaseExecutor *SelectExecutor(const QString &Key);
  QString ExtractItem(int EntryIndex);
  void RunGeneratedScript(const QString &Name, const QString &Text);
  void RunServiceScripts();
  bool RunHasErrors() const;
  // The host's reason to end the run at once; empty while there is none.
  QString Interruption() const;
  // An Exception with that reason when there is one.
  void LeaveWhenInterrupted() const;

  TZipArchive *FZip;
  std::shared_ptr<QDomDocument> FDocument;
  QList<QPair<QString, int32_t>> FPriorities;
  std::unique_ptr<TMask> FFolderMask;
  std::unique_ptr<TcParseArchiv> FParser;
  TcBaseExecutor *FLastExecutor = nullptr;
  std::map<QString, std::unique_ptr<TcBaseExecutor>> FExecutors;
  std::unique_ptr<TStringStream> FTextStream;
  std::unique_ptr<TMemoryStream> FBinaryStream;
  TStream *FCurrentStream = nullptr;
  TVersionFolders FFolders;
  // The closing note of a run that left a folder marked (empty: none did).
  QString FLeftMarkedNote;
  // Whether the folder that runs has its update row written and not yet replaced by its version.
  bool FFolderMarked = false;
  std::unique_ptr<TcServiceScripts> FServiceScripts;
  QString FCurrentVersion;
  IProgressUpdater *FProgress;               // not owned
  IRunInterruption *FInterruption = nullptr; // the progress sink's, when it offers one
  QString FSettingsName;
  QString FErrorText;
  QString FProduct;
  QString FNextVersion;
  QString FProgramVersionId;
  QString FUpdateVersionId;
};
