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
  // Assertions: every field of Params and the progress sink must be given.
  TcAlgorithmPatch(const TParamStruct &Params, std::shared_ptr<IProgressUpdater> Progress);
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

private:
  void Flatten(const QDomNode &Node, const QString &Prefix);
  void StorePriority(const QString &Path, const QString &Text);
  void RunFolder(TcVersionFileContainer &Container);
  // The executor key of an item's extension: its own, or SCRIPT for one without an executor.
  QString ExecutorKey(const QString &Extension) const;
  TcBaseExecutor *SelectExecutor(const QString &Key);
  QString ExtractItem(int EntryIndex);
  void RunGeneratedScript(const QString &Name, const QString &Text);
  void RunServiceScripts();
  bool RunHasErrors() const;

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
  std::unique_ptr<TcServiceScripts> FServiceScripts;
  QString FCurrentVersion;
  std::shared_ptr<IProgressUpdater> FProgress;
  QString FSettingsName;
  QString FErrorText;
  QString FProduct;
  QString FNextVersion;
  QString FProgramVersionId;
  QString FUpdateVersionId;
};
