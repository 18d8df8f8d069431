#include "backup/cMoveScriptGenerator.h"

#include "backup/BackupUnZip.h"
#include "backup/cDBDataStructure.h"
#include "platform/FileNames.h"
#include "shared/util/uUtilites.h"

#include <QFileInfo>
#include <algorithm>

namespace {

const QString CrLf = QStringLiteral("\r\n");

// The first file of the list with the name, regardless of case; -1 when none has it.
int indexOfName(const TDBFileMap &list, const QString &name) {
  for (int i = 0; i < list.size(); ++i)
    if (SameName(list[i].Name, name))
      return i;
  return -1;
}

// The "drive" of a folder: its first character.
QString driveOf(const QString &folder) { return folder.left(1).toUpper(); }

// The lists are kept in the order of their files' "NAME=FOLDER,GROUP" texts, regardless of case:
// which of two files of one name is matched first follows from it, and so does the order of the
// statements and of the final places.
void sortList(TDBFileMap &list) {
  const auto text = [](const TDBFile &f) {
    return f.Name + QLatin1Char('=') + f.DescribedFolder() + QLatin1Char(',') +
           QString::number(f.Group);
  };
  std::stable_sort(list.begin(), list.end(), [&text](const TDBFile &a, const TDBFile &b) {
    return text(a).compare(text(b), Qt::CaseInsensitive) < 0;
  });
}

// The folders in their plain form, as every folder is compared.
void plainFolders(TDBFileMap &list) {
  for (TDBFile &f : list)
    f.Folder = PlainFolder(f.Folder);
}

// SQL text literal: a quote inside the path is doubled.
QString quoted(const QString &path) {
  QString s = path;
  s.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + s + QLatin1Char('\'');
}

void setLocation(QStringList &locations, const QString &name, const QString &path) {
  const int i = IndexOfName(locations, name);
  if (i >= 0)
    locations[i] = name + QLatin1Char('=') + path;
}

} // namespace

EDoesntLikeCntrFile::EDoesntLikeCntrFile()
    : Exception(QStringLiteral("Неспівпадання найменування контрольних файлів ") + CrLf +
                QStringLiteral("бази даних та архіву") + CrLf) {}

// ---- TcGroupPath ----

TcGroupPath::TcGroupPath(int Group, const QString &Folder) : FGroup(Group) { AddPath(Folder); }

void TcGroupPath::AddPath(const QString &Folder) {
  TOVEK_ASSERT(!Folder.isEmpty(), QStringLiteral("Некоректний шлях до файлу") + CrLf);
  const int i = FFolders.indexOf(Folder);
  if (i >= 0) {
    ++FCounts[i];
  } else {
    FFolders.append(Folder);
    FCounts.append(1);
  }
  Rank();
}

int TcGroupPath::Count(const QString &Folder) const {
  const int i = FFolders.indexOf(Folder);
  return i < 0 ? 0 : FCounts[i];
}

void TcGroupPath::Rank() {
  QList<int> idx;
  for (int i = 0; i < FFolders.size(); ++i)
    idx.append(i);
  // Lowest count first; among equal counts the folder seen later comes first, so the one seen
  // first ranks higher.
  std::stable_sort(idx.begin(), idx.end(), [this](int a, int b) {
    if (FCounts[a] != FCounts[b])
      return FCounts[a] < FCounts[b];
    return a > b;
  });
  FOrder.clear();
  for (int i : idx)
    FOrder.append(FFolders[i]);
}

QString TcGroupPath::GetPath(const QString &Current) const {
  if (Current.isEmpty())
    return FOrder.isEmpty() ? QString() : FOrder.last();
  const int i = FOrder.indexOf(Current);
  TOVEK_ASSERT(i >= 0, QStringLiteral("Розбіжність між списком шляхів та їх пріорітетом") + CrLf);
  return i == 0 ? QString() : FOrder[i - 1];
}

// ---- TcScriptGenerator ----

TcScriptGenerator::TcScriptGenerator(const TVCLUnZip *Zip, const TDBFileMap &ArchiveFiles,
                                     const TDBFileMap &LiveFiles)
    : FZip(Zip), FArchiveFiles(ArchiveFiles), FLiveFiles(LiveFiles) {
  TOVEK_ASSERT(Zip, QStringLiteral("Розробнику. TcScriptGenerator: не вказано архів"));
  sortList(FArchiveFiles);
  sortList(FLiveFiles);
  FSameLists = FArchiveFiles == FLiveFiles;
  plainFolders(FArchiveFiles);
  plainFolders(FLiveFiles);

  for (int i = 0; i < FZip->Count(); ++i) {
    const int a = indexOfName(FArchiveFiles, FZip->Filename(i));
    if (a < 0)
      continue;
    FNeededPerDrive[driveOf(FArchiveFiles[a].Folder)] +=
        BytesToKBytes(static_cast<uint32_t>(FZip->UnCompressedSize(i)));
  }
  for (const TDBFile &live : FLiveFiles) {
    const QString path = live.Path();
    // The 64-bit size decides whether the file is there at all; a file of a whole multiple of
    // 4 GiB is not empty.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0)
      throw Exception(QStringLiteral("Некорректный размер файла \"%1\". Размер файла = 0 Кб или "
                                     "файл поврежден.")
                          .arg(path) +
                      CrLf);
    FUsedPerDrive[driveOf(live.Folder)] += BytesToKBytes(static_cast<uint32_t>(info.size()));
  }
}

TcScriptGenerator::~TcScriptGenerator() = default;

void TcScriptGenerator::Generate() {
  FScript.clear();
  FLocations.clear();
  FGroupPaths.clear();
  FMade = false;
  if (FSameLists) {
    FMade = true;
    return;
  }

  RankLiveFolders();
  for (const TDBFile &e : FArchiveFiles)
    FLocations.append(e.Name + QLatin1Char('=') + e.Path());
  TRenames renames = MatchArchiveToLive();

  for (const TDBFile &e : FArchiveFiles)
    if (e.Group < 0 || e.Group >= 5)
      throw ENotEnableFileGroup(e.Group);
  if (renames.isEmpty() && FArchiveFiles.isEmpty())
    return;

  FMade = true;
  MoveUnmatched(FArchiveFiles, renames);
  for (const auto &[from, to] : renames) {
    FScript.append(
        QStringLiteral("ALTER DATABASE RENAME FILE %1 to %2").arg(quoted(from), quoted(to)) + CrLf +
        QLatin1Char('/'));
    setLocation(FLocations, FileNameOf(from), to);
  }
}

void TcScriptGenerator::RankLiveFolders() {
  for (const TDBFile &e : FLiveFiles) {
    TOVEK_ASSERT(e.Group >= 0 && e.Group < 5,
                 QStringLiteral("Вказаний тип файлу не вкючений в обробку") + CrLf);
    auto it = FGroupPaths.find(e.Group);
    if (it == FGroupPaths.end())
      FGroupPaths.emplace(e.Group, std::make_unique<TcGroupPath>(e.Group, e.Folder));
    else
      it->second->AddPath(e.Folder);
  }
}

TcScriptGenerator::TRenames TcScriptGenerator::MatchArchiveToLive() {
  TRenames renames;
  for (int i = FArchiveFiles.size() - 1; i >= 0; --i) {
    const TDBFile &a = FArchiveFiles[i];
    const int l = indexOfName(FLiveFiles, a.Name);
    if (l < 0) {
      if (a.Group == 2)
        throw EDoesntLikeCntrFile();
      continue;
    }
    const TDBFile &live = FLiveFiles[l];
    if (a.Group != live.Group)
      continue;
    if (a.Group == 2 || a.Group == 4) {
      setLocation(FLocations, a.Name, live.Path());
    } else if (a.Path() != live.Path()) {
      renames.append({a.Path(), live.Path()});
    }
    FArchiveFiles.removeAt(i);
    FLiveFiles.removeAt(l);
  }
  return renames;
}

void TcScriptGenerator::MoveUnmatched(TDBFileMap Unmatched, TRenames &Renames) const {
  // In the order of their "GROUP=PATH" texts, so the statements come in a fixed order.
  const auto orderText = [](const TDBFile &e) {
    return QString::number(e.Group) + QLatin1Char('=') + e.Path();
  };
  std::stable_sort(Unmatched.begin(), Unmatched.end(),
                   [&orderText](const TDBFile &a, const TDBFile &b) {
                     return orderText(a).compare(orderText(b), Qt::CaseInsensitive) < 0;
                   });
  for (const TDBFile &e : Unmatched) {
    if (e.Group == 2 || e.Group == 4)
      continue;
    auto it = FGroupPaths.find(e.Group);
    TOVEK_ASSERT(
        it != FGroupPaths.end(),
        QStringLiteral("Група не входить в визначений перелік. Зверніться до розробників") + CrLf);
    const QString folder = it->second->GetPath(QString());
    const QString path = e.Path();
    if (folder != PlainFolder(FolderOf(path)))
      Renames.append({path, WithSlash(folder) + FileNameOf(path)});
  }
}

void TcScriptGenerator::IsScriptExists() const {
  if (!FMade)
    throw ENotScriptMaked(
        QStringLiteral("Розробнику. Операція генерування скриптів повинна виконуватись") + CrLf +
        QStringLiteral("раніше, ніж операція TcScriptGenerator.IsScriptExists "));
}

void TcScriptGenerator::GetScript(QStringList *Dest) const {
  IsScriptExists();
  TOVEK_ASSERT(Dest, QStringLiteral("Розробнику. TcScriptGenerator.GetScript: не вказано список"));
  *Dest = FScript;
}

void TcScriptGenerator::GetLocations(QStringList *Dest) const {
  IsScriptExists();
  TOVEK_ASSERT(Dest,
               QStringLiteral("Розробнику. TcScriptGenerator.GetLocations: не вказано список"));
  *Dest = FLocations;
}

void TcScriptGenerator::GetExtraLiveFiles(QStringList *Dest) const {
  IsScriptExists();
  TOVEK_ASSERT(
      Dest, QStringLiteral("Розробнику. TcScriptGenerator.GetExtraLiveFiles: не вказано список"));
  Dest->clear();
  if (FSameLists)
    return; // every live file has its archived twin
  for (const TDBFile &e : FLiveFiles) {
    if (e.Group == 2)
      throw EDoesntLikeCntrFile();
    // Parameter and password files are the server's own, never leftovers of its database: the
    // restore deletes what is listed here, and a server without them does not start.
    if (e.Group == 4)
      continue;
    Dest->append(e.Path());
  }
}
