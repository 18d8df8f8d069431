#include "backup/cMoveScriptGenerator.h"

#include "backup/BackupUnZip.h"
#include "backup/cDBDataStructure.h"
#include "platform/FileNames.h"
#include "shared/util/uUtilites.h"

#include <QFileInfo>
#include <algorithm>

namespace {

const QString CrLf = QStringLiteral("\r\n");

// One entry of a file list: "NAME=FOLDER,GROUP".
struct TFileEntry {
  QString Name;
  QString Folder;
  QString GroupText;
  int Group = -1;
};

TFileEntry parseEntry(const QString &entry) {
  TFileEntry e;
  const int eq = entry.indexOf(QLatin1Char('='));
  e.Name = eq < 0 ? entry : entry.left(eq);
  const QString value = eq < 0 ? QString() : entry.mid(eq + 1);
  // Folders may hold commas on this platform; the group is what follows the last one.
  const int comma = value.lastIndexOf(QLatin1Char(','));
  e.Folder = (comma < 0 ? value : value.left(comma)).trimmed();
  e.GroupText = comma < 0 ? QString() : value.mid(comma + 1).trimmed();
  bool ok = false;
  e.Group = e.GroupText.toInt(&ok);
  if (!ok)
    e.Group = -1;
  return e;
}

QString fullPath(const TFileEntry &e) { return WithSlash(e.Folder) + e.Name; }

// The "drive" of a folder: its first character.
QString driveOf(const QString &folder) { return folder.left(1).toUpper(); }

void sortList(QStringList &list) {
  std::stable_sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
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

TcScriptGenerator::TcScriptGenerator(const TVCLUnZip *Zip, const QStringList &ArchiveFiles,
                                     const QStringList &LiveFiles)
    : FZip(Zip), FArchiveFiles(ArchiveFiles), FLiveFiles(LiveFiles) {
  TOVEK_ASSERT(Zip, QStringLiteral("Розробнику. TcScriptGenerator: не вказано архів"));
  sortList(FArchiveFiles);
  sortList(FLiveFiles);
  FSameLists = FArchiveFiles == FLiveFiles;

  for (int i = 0; i < FZip->Count(); ++i) {
    const int a = IndexOfName(FArchiveFiles, FZip->Filename(i));
    if (a < 0)
      continue;
    const TFileEntry e = parseEntry(FArchiveFiles[a]);
    FNeededPerDrive[driveOf(e.Folder)] +=
        BytesToKBytes(static_cast<uint32_t>(FZip->UnCompressedSize(i)));
  }
  for (const QString &live : FLiveFiles) {
    const TFileEntry e = parseEntry(live);
    const QString path = fullPath(e);
    // The 64-bit size decides whether the file is there at all; a file of a whole multiple of
    // 4 GiB is not empty.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0)
      throw Exception(QStringLiteral("Некорректный размер файла \"%1\". Размер файла = 0 Кб или "
                                     "файл поврежден.")
                          .arg(path) +
                      CrLf);
    FUsedPerDrive[driveOf(e.Folder)] += BytesToKBytes(static_cast<uint32_t>(info.size()));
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

  for (const QString &live : FLiveFiles) {
    const TFileEntry e = parseEntry(live);
    TOVEK_ASSERT(e.Group >= 0 && e.Group < 5,
                 QStringLiteral("Вказаний тип файлу не вкючений в обробку") + CrLf);
    auto it = FGroupPaths.find(e.Group);
    if (it == FGroupPaths.end())
      FGroupPaths.emplace(e.Group, std::make_unique<TcGroupPath>(e.Group, e.Folder));
    else
      it->second->AddPath(e.Folder);
  }

  for (const QString &archived : FArchiveFiles) {
    const TFileEntry e = parseEntry(archived);
    FLocations.append(e.Name + QLatin1Char('=') + fullPath(e));
  }

  QList<QPair<QString, QString>> renames;
  for (int i = FArchiveFiles.size() - 1; i >= 0; --i) {
    const TFileEntry a = parseEntry(FArchiveFiles[i]);
    const int l = IndexOfName(FLiveFiles, a.Name);
    if (l < 0) {
      if (a.Group == 2)
        throw EDoesntLikeCntrFile();
      continue;
    }
    const TFileEntry live = parseEntry(FLiveFiles[l]);
    if (a.GroupText.compare(live.GroupText, Qt::CaseInsensitive) != 0)
      continue;
    if (a.Group == 2 || a.Group == 4) {
      setLocation(FLocations, a.Name, fullPath(live));
    } else if (fullPath(a) != fullPath(live)) {
      renames.append({fullPath(a), fullPath(live)});
    }
    FArchiveFiles.removeAt(i);
    FLiveFiles.removeAt(l);
  }

  QList<TFileEntry> unmatched;
  for (const QString &archived : FArchiveFiles) {
    const TFileEntry e = parseEntry(archived);
    if (e.Group < 0 || e.Group >= 5)
      throw ENotEnableFileGroup(e.Group);
    unmatched.append(e);
  }

  if (renames.isEmpty() && unmatched.isEmpty())
    return;

  FMade = true;
  // In the order of their "GROUP=PATH" texts, so the statements come in a fixed order.
  const auto orderText = [](const TFileEntry &e) {
    return e.GroupText + QLatin1Char('=') + fullPath(e);
  };
  std::stable_sort(unmatched.begin(), unmatched.end(),
                   [&orderText](const TFileEntry &a, const TFileEntry &b) {
                     return orderText(a).compare(orderText(b), Qt::CaseInsensitive) < 0;
                   });
  for (const TFileEntry &e : unmatched) {
    if (e.Group == 2 || e.Group == 4)
      continue;
    auto it = FGroupPaths.find(e.Group);
    TOVEK_ASSERT(
        it != FGroupPaths.end(),
        QStringLiteral("Група не входить в визначений перелік. Зверніться до розробників") + CrLf);
    const QString folder = it->second->GetPath(QString());
    const QString path = fullPath(e);
    // The folders of the list have no "/" at their end; a full path always has one.
    if (folder != FolderOf(path).chopped(1))
      renames.append({path, WithSlash(folder) + FileNameOf(path)});
  }

  for (const auto &[from, to] : renames) {
    FScript.append(
        QStringLiteral("ALTER DATABASE RENAME FILE %1 to %2").arg(quoted(from), quoted(to)) + CrLf +
        QLatin1Char('/'));
    setLocation(FLocations, FileNameOf(from), to);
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
  for (const QString &live : FLiveFiles) {
    const TFileEntry e = parseEntry(live);
    if (e.Group == 2)
      throw EDoesntLikeCntrFile();
    // Parameter and password files are the server's own, never leftovers of its database: the
    // restore deletes what is listed here, and a server without them does not start.
    if (e.Group == 4)
      continue;
    Dest->append(fullPath(e));
  }
}
