#include "engine/core/cParseArchiv.h"

#include "engine/archive/ZipArchive.h"
#include "platform/Exceptions.h"
#include "shared/util/uUtilites.h"

#include <algorithm>

QString GetFolderVersion(const QString &FolderName) {
  const int dot = FolderName.indexOf(QLatin1Char('.'));
  TOVEK_CHECK_CONTENT(
      dot >= 0, QStringLiteral("Каталог \"%1\": у назві немає номера версії").arg(FolderName));
  int start = dot;
  while (start > 0 && FolderName.at(start - 1).isDigit() &&
         FolderName.at(start - 1).unicode() < 128)
    --start;
  return FolderName.mid(start);
}

QList<int> VersionParts(const QString &Version) {
  QList<int> parts;
  for (const QString &part : Version.split(QLatin1Char('.'))) {
    // Digits only: toInt alone would take a sign or blanks around the number.
    const bool digits = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
      return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool ok = false;
    const int number = digits ? part.toInt(&ok) : 0;
    if (!ok)
      return {};
    parts.append(number);
  }
  return parts;
}

void SortFoldersByVersion(TVersionFolders &Folders) {
  std::stable_sort(
      Folders.begin(), Folders.end(), [](const TVersionFolder &a, const TVersionFolder &b) {
        // Part by part as numbers; a version that is the beginning of a longer one
        // comes first, which keeps the order total.
        return VersionParts(GetFolderVersion(a.Name)) < VersionParts(GetFolderVersion(b.Name));
      });
}

namespace {

// The first Level levels of Name ("\" between them) and the rest after them; an assertion fails
// when a level or the rest is missing.
void splitLevels(const QString &Name, int Level, QString &Folder, QString &Rest) {
  TOVEK_ASSERT(Level >= 0, QStringLiteral("TcParseArchiv.Parse: GetFolderLevel < 0"));
  Folder.clear();
  Rest = Name;
  for (int k = 0; k < Level; ++k) {
    const int slash = Rest.indexOf(QLatin1Char('\\'));
    TOVEK_CHECK_CONTENT(slash >= 0,
                        QStringLiteral("Елемент \"%1\" лежить поза каталогом версії").arg(Name));
    Folder += (Folder.isEmpty() ? QString() : QStringLiteral("\\")) + Rest.left(slash);
    Rest = Rest.mid(slash + 1);
  }
  TOVEK_CHECK_CONTENT(!Folder.isEmpty() && !Rest.isEmpty(),
                      QStringLiteral("Елемент \"%1\" лежить поза каталогом версії").arg(Name));
}

// A version folder met in the archive: its name as stored, and its version.
struct TFolderSeen {
  QString Name;
  QString Version;
};

// Refuses a folder whose version cannot be read or that another folder already seen would make
// never due; the package's content is judged here, so the refusal is a plain message.
void checkFolderVersion(const TFolderSeen &Folder, const QList<TFolderSeen> &Seen) {
  if (VersionParts(Folder.Version).isEmpty())
    throw Exception(QStringLiteral("Каталог \"%1\": номер версії \"%2\" у його назві неможливо "
                                   "прочитати: після префікса мають іти числа, розділені "
                                   "крапками, як в Upd1.1.4.0.6")
                        .arg(Folder.Name, Folder.Version));
  for (const TFolderSeen &other : Seen)
    if (CompareVersions(other.Version, Folder.Version) == 0)
      throw Exception(QStringLiteral("Каталоги \"%1\" і \"%2\" позначають одну версію (%3 і %4 "
                                     "при порівнянні версій рівні): після встановлення одного з "
                                     "них другий не було б встановлено ніколи. Залиште в пакеті "
                                     "один каталог на версію.")
                          .arg(other.Name, Folder.Name, other.Version, Folder.Version));
}

// Refuses a folder that the range Begin - End would never run or would run to record a lower
// version after it (see TcParseArchiv::SetRange); the version is readable.
void checkFolderInRange(const TFolderSeen &Folder, const QString &Begin, const QString &End) {
  const QString range = QStringLiteral("\"%1 - %2\"").arg(Begin, End);
  if (const int below = CompareVersions(Begin, Folder.Version); below >= 0)
    throw Exception(
        QStringLiteral("Каталог \"%1\" не буде встановлено ніколи: його версія %2 не вища за "
                       "початок діапазону модифікації %3 (%4), а встановлюються лише каталоги, "
                       "новіші за встановлену версію. Дайте каталогу версію, вищу за %5 уже в "
                       "частинах, що порівнюються з нею, або приберіть його з пакета.")
            .arg(Folder.Name, Folder.Version, range,
                 below == 0 ? QStringLiteral("версії порівнюються до кінця коротшої, тож %1 і %2 "
                                             "рівні")
                                  .arg(Folder.Version, Begin)
                            : QStringLiteral("%1 нижча за %2").arg(Folder.Version, Begin),
                 Begin));
  if (CompareVersions(Folder.Version, End) > 0)
    throw Exception(
        QStringLiteral("Каталог \"%1\" лежить за кінцем діапазону модифікації %2: його версія %3 "
                       "вища за %4, а після останнього каталогу записується версія %4, нижча за "
                       "встановлену ним. Версія каталогу має бути не вищою за %4 (каталог на "
                       "кінці діапазону, як Upd%4.0, дозволено).")
            .arg(Folder.Name, range, Folder.Version, End));
}

} // namespace

TcParseArchiv::TcParseArchiv(TZipArchive *Zip, IPriorityChecker *Checker)
    : FZip(Zip), FChecker(Checker) {
  TOVEK_ASSERT(FZip != nullptr, QStringLiteral("TcParseArchiv.Create: not Assigned(AZip)"));
  TOVEK_ASSERT(FChecker != nullptr, QStringLiteral("TcParseArchiv.Create: not Assigned(AChecker)"));
}

void TcParseArchiv::AddExcluded(const QString &Name) { FExcluded.insert(Name.toUpper()); }

void TcParseArchiv::SetRange(const QString &Begin, const QString &End) {
  FBegin = Begin;
  FEnd = End;
}

void TcParseArchiv::Parse(TVersionFolders *Destination, bool EveryFolder) {
  TOVEK_ASSERT(Destination != nullptr, QStringLiteral("TcParseArchiv.Parse: not Assigned(AList)"));
  TVersionFolders folders;
  QList<TFolderSeen> seen;
  QSet<QString> seenNames; // upper case
  QSet<QString> notDue;    // upper case
  QString current;
  for (int i = 0; i < FZip->Count(); ++i) {
    const QString fileName = FZip->Filename(i);
    const QString storedName = FZip->Pathname(i) + fileName;
    const QString fullName = storedName.toUpper();
    if (fileName.isEmpty() && fullName.endsWith(QLatin1Char('\\')))
      continue;
    if (FChecker->IsServiceScript(fileName))
      continue;
    if (FExcluded.contains(fullName))
      continue;

    const int level = FChecker->GetFolderLevel();
    QString folder;
    QString rest;
    splitLevels(fullName, level, folder, rest);
    if (notDue.contains(folder))
      continue;
    if (!seenNames.contains(folder)) {
      // Every folder, due or not, is judged by its version before anything runs: a due folder
      // could otherwise be lost behind one that is not.
      QString storedFolder;
      QString storedRest;
      splitLevels(storedName, level, storedFolder, storedRest);
      const TFolderSeen met{storedFolder, GetFolderVersion(storedFolder)};
      checkFolderVersion(met, seen);
      if (!FBegin.isEmpty() || !FEnd.isEmpty())
        checkFolderInRange(met, FBegin, FEnd);
      seen.append(met);
      seenNames.insert(folder);
      if (current.isEmpty() && !EveryFolder)
        FChecker->GetCurrentVersion(current);
      if (!EveryFolder && CompareVersions(current, met.Version) >= 0) {
        notDue.insert(folder);
        continue;
      }
    }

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
