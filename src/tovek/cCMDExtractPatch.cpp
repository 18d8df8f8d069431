#include "tovek/cCMDExtractPatch.h"

#include "engine/core/cUpdatePatchHelpers.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "shared/util/uString.h"
#include "tovek/cPatchExecutorParams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

void TCMDExtractPatch::PrintHelp() {
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Команда видобутку файлу апдейту."));
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Параметр \"назва файлу апдейту\":"));
  WriteConsoleLine(QStringLiteral(" видобуток буде виконано у заданий параметром файл."));
}

QString TCMDExtractPatch::TargetFileName() {
  const QString target = ParamStr(2);
  if (!target.isEmpty())
    return target;
  return QDir(QFileInfo(ParamStr(0)).absolutePath()).filePath(QStringLiteral("patch.pdt"));
}

void TCMDExtractPatch::Execute() {
  const QString target = TargetFileName();
  WriteConsoleLine(Capitalize(Description()));
  WriteConsoleLine();

  // The parameters are read through a private file that goes at once: it holds the schema
  // owner's password.
  const QString folder = TUpdateUtils::CreateTempDir();
  const auto guard = qScopeGuard([folder] { TUpdateUtils::DeleteDirectory(folder); });
  const QString paramsFile = folder + TUpdateUtils::CreateGUIDString() + QStringLiteral(".ini");
  TUpdateUtils::SaveRCDataToFile(TPatchExecutorParams::ResourceName, paramsFile);
  TPatchExecutorParams params;
  params.LoadFromFile(paramsFile, TPatchExecutorParams::SectionName);
  QFile::remove(paramsFile);
  WriteConsoleLine(TUpdateUtils::ExpandLineBreaks(params.FormCaption));
  WriteConsoleLine();

  // A target that cannot be written is the command's failure, not the program's: the user is
  // told which file and why, and the exit code says the archive was not extracted.
  QString reason;
  try {
    TUpdateUtils::SaveRCDataToFile(QStringLiteral("Patch"), target);
  } catch (const EFileError &e) {
    reason = e.Message();
  }
  if (reason.isEmpty() && QFileInfo(target).isFile()) {
    WriteConsoleLine(QStringLiteral("Патч збережено в файл") + target);
    return;
  }
  // Once: the writer's reason names the file already.
  WriteConsoleError(reason.isEmpty() ? QStringLiteral("Неможливо записати файл ") + target
                                     : reason);
  ExitCode() = 1;
}
