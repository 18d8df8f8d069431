#include "engine/core/cParseArchiv.h"

#include "engine/archive/ZipArchive.h"
#include "platform/Exceptions.h"
#include "shared/util/uUtilites.h"

QString GetFolderVersion(const QString &FolderName) {
  const int dot = FolderName.indexOf(QLatin1Char('.'));
  TOVEK_ASSERT(dot >= 0,
               QStringLiteral("Каталог \"%1\": у назві немає номера версії").arg(FolderName));
  int start = dot;
  while (start > 0 && FolderName.at(start - 1).isDigit() &&
         FolderName.at(start - 1).unicode() < 128)
    --start;
  return FolderName.mid(start);
}

TcParseArchiv::TcParseArchiv(TZipArchive *Zip, IPriorityChecker *Checker)
    : FZip(Zip), FChecker(Checker) {
  TOVEK_ASSERT(FZip != nullptr, QStringLiteral("TcParseArchiv.Create: not Assigned(AZip)"));
  TOVEK_ASSERT(FChecker != nullptr, QStringLiteral("TcParseArchiv.Create: not Assigned(AChecker)"));
}

void TcParseArchiv::AddExcluded(const QString &Name) { FExcluded.insert(Name.toUpper()); }

void TcParseArchiv::Parse(TVersionFolders *Destination) {
  TOVEK_ASSERT(Destination != nullptr, QStringLiteral("TcParseArchiv.Parse: not Assigned(AList)"));
  TVersionFolders folders;
  QString current;
  for (int i = 0; i < FZip->Count(); ++i) {
    const QString fileName = FZip->Filename(i);
    const QString fullName = (FZip->Pathname(i) + fileName).toUpper();
    if (fileName.isEmpty() && fullName.endsWith(QLatin1Char('\\')))
      continue;
    if (FChecker->IsServiceScript(fileName))
      continue;
    if (FExcluded.contains(fullName))
      continue;

    const int level = FChecker->GetFolderLevel();
    TOVEK_ASSERT(level >= 0, QStringLiteral("TcParseArchiv.Parse: GetFolderLevel < 0"));
    QString folder;
    QString rest = fullName;
    for (int k = 0; k < level; ++k) {
      const int slash = rest.indexOf(QLatin1Char('\\'));
      TOVEK_ASSERT(slash >= 0,
                   QStringLiteral("Елемент \"%1\" лежить поза каталогом версії").arg(fullName));
      folder += (folder.isEmpty() ? QString() : QStringLiteral("\\")) + rest.left(slash);
      rest = rest.mid(slash + 1);
    }
    TOVEK_ASSERT(!folder.isEmpty() && !rest.isEmpty(),
                 QStringLiteral("Елемент \"%1\" лежить поза каталогом версії").arg(fullName));

    if (current.isEmpty())
      FChecker->GetCurrentVersion(current);
    if (CompareVersions(current, GetFolderVersion(folder)) >= 0)
      continue;

    TcVersionFileContainer *container = nullptr;
    for (TVersionFolder &known : folders)
      if (known.Name == folder)
        container = known.Container.get();
    if (!container) {
      auto created = std::make_unique<TcVersionFileContainer>(FChecker);
      created->SetName(folder);
      container = created.get();
      folders.push_back(TVersionFolder{folder, std::move(created)});
    }
    container->AddFile(rest, i);
  }
  for (TVersionFolder &folder : folders)
    Destination->push_back(std::move(folder));
}
