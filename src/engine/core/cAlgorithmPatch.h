// The upgrade algorithm: reads the folder priorities of the manifest, plans the version folders
// that are due, runs every item of each folder through the executor its extension selects,
// records the versions in dict_setting, commits or rolls back, runs the service scripts and
// leaves the log members.
#pragma once

#include "engine/core/ItemEnd.h"
#include "engine/core/Masks.h"
#include "engine/core/cParseArchiv.h"
#include "engine/core/cPatchExecIntf.h"
#include "engine/core/cTOVEKServiceScript.h"

#include <QList>
#include <QPair>
#include <QString>
#include <exception>
#include <map>
#include <memory>

class TcBaseExecutor;
struct TrExecutorParams;
class TStream;
class TStringStream;
class TMemoryStream;

// How a run of the algorithm ended, built as its stages run: what the host reads through
// HasErrors and GetErrorText, and what the closing steps go by.
struct TRunOutcome {
  // Done while every item and generated script of the run was; a failure or the run's end
  // otherwise. A stop is none of them: the host's answer to IsStopped tells it.
  TItemEnd End;
  // Why the run ended early, for the host to show (empty when it did not): the reason of a
  // run's end, or of the first closing step that failed. A failed item leaves it empty: its
  // entries among the error lines tell it.
  QString ErrorText;
  // The closing note of a run that left a folder marked as being installed (empty: none did).
  QString LeftMarkedNote;
  // The index of the folder the walk was at when it ended.
  int LastFolder = 0;
  // The run's new version is recorded: a stop that comes later changes nothing.
  bool VersionRecorded = false;
  // The first closing step that failed; Execute leaves with it once every step ran.
  std::exception_ptr CloseFailure;
};

class TcAlgorithmPatch : public IAlgorithmExecutor, public IPriorityChecker {
public:
  // Assertions: every field of Params and the progress sink must be given. The sink is not
  // owned: the caller keeps it alive as long as the algorithm runs.
  TcAlgorithmPatch(const TParamStruct &Params, IProgressUpdater *Progress);
  ~TcAlgorithmPatch() override;

  // Run, then leaves with the first closing step's failure when there was one.
  void Execute(IParamStructProvider *Provider) override;
  bool HasErrors() override;
  QString GetErrorText() override { return FOutcome.ErrorText; }
  // Runs the stages: checks the items of the folders due, runs the folders, records the next
  // version, closes (commit or rollback, service scripts, the log of errors, the end of the
  // progress: each closing step runs also when one before it failed). The outcome is the one
  // HasErrors and GetErrorText answer from, also while the run goes on (a host asks when it is
  // told a status).
  const TRunOutcome &Run();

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
  struct TFolderEnd {
    enum class TKind {
      Complete,   // every item ran without an error and the folder's version is recorded
      NotStarted, // a stop or the run's end came, or the mark could not be written, before any
                  // item ran: the folder is not marked
      LeftMarked  // a stop, a failure or the run's end came on the way: the update row stays, no
                  // version is recorded, so that no later run takes the folder for installed
    };
    TKind Kind;
    // How the folder's items and generated scripts went (a stop aside).
    TItemEnd Work;
  };
  TFolderEnd RunFolder(TcVersionFileContainer &Container);
  // The items of a folder, group by group, until a stop (Stopped) or the run's end: the worst of
  // their ends. The folder is marked as being installed (Marked) right before its first item.
  TItemEnd RunItems(TcVersionFileContainer &Container, const QString &Version, bool &Marked,
                    bool &Stopped);
  // Writes the folder's update row unless Marked; Marked once it is written.
  TItemEnd MarkFolder(const QString &Version, bool &Marked);
  // Shows the item's position, marks the folder (MarkFolder) before its first item, runs it.
  TItemEnd RunItem(const TItemEntry &Item, int Position, const QString &Folder,
                   const QString &Version, bool &Marked);
  // After its items: records the folder's version when they all went well and no stop came;
  // leaves the folder marked otherwise, its items' work committed.
  TFolderEnd FinishFolder(const QString &Version, bool Stopped, const TItemEnd &Work);
  // The stages of Run. Each returns how it went; an exception that leaves one ends the run.
  TItemEnd CheckStage();
  TItemEnd FoldersStage();
  TItemEnd VersionStage();
  void CloseStage();
  // Runs a stage of Run: its end, an exception that left it turned into the run's end, is taken
  // into the outcome.
  template <class TStage> void RunStage(TStage Stage);
  // Takes End into the outcome: a run's end gives the error text (and whether the connection
  // is gone).
  void Settle(const TItemEnd &End);
  // Settles End and tells the host its reason at once.
  TItemEnd Tell(const TItemEnd &End);
  // Runs a closing step; a failure is kept (the first one) and the next step runs.
  template <class TStep> void CloseStep(TStep Step);
  // Commits a run that went well, rolls back one that failed or was stopped.
  void EndTransaction();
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
  // Runs an item or a generated script through Executor; a run's end it returns is told at
  // once, as a failure that leaves the walk is.
  TItemEnd RunExecutor(TcBaseExecutor &Executor, const TrExecutorParams &Params);
  TItemEnd RunGeneratedScript(const QString &Name, const QString &Text);
  void RunServiceScripts();
  // The host's reason to end the run at once; empty while there is none.
  QString Interruption() const;
  // Tells the host (when it offers interruption) where the run got to.
  void Reached(IRunInterruption::TRunPoint Point);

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
  TRunOutcome FOutcome;
  std::unique_ptr<TcServiceScripts> FServiceScripts;
  QString FCurrentVersion;
  IProgressUpdater *FProgress;               // not owned
  IRunInterruption *FInterruption = nullptr; // the progress sink's, when it offers one
  QString FSettingsName;
  QString FProduct;
  QString FNextVersion;
  QString FBeginVersion;
  QString FProgramVersionId;
  QString FUpdateVersionId;
};
