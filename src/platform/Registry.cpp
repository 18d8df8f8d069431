/*
 * Keeps the registry hives as JSON files and serves TRegistry from them. Every call loads the hive
 * file from disk again, so an object holds only its root, the stored spelling of the open key's
 * path and a read-only flag, and never a cached tree. Reads load the tree and walk it, matching
 * names without regard to case. Writes take THiveLock, load again under the lock, change the tree
 * through changeCurrent or walk, and save it with saveHive before the lock is released. Key paths
 * are lists of parts split on backslashes, and a path is absolute when its text starts with one.
 */
#include "platform/Registry.h"

#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A hive is one JSON file: a tree of key objects {"name", "values": [{"name", "type", "data"}],
// "keys": [...]}, names kept as first spelled. Writers hold an exclusive lock on a companion
// lock file for their read-modify-write, and replace the hive file atomically, so readers never
// see a half-written file and concurrent writers do not lose each other's changes.

namespace {

// One stored value. Only the field that matches Type carries data: Text for strings and Number for
// integers. The other field keeps its default, and putValue sets both.
struct TRegValue {
  QString Name;
  TRegDataType Type = TRegDataType::rdUnknown;
  QString Text;
  int Number = 0;
};

// A key in memory, holding its name as first spelled, its values and its subkeys. Subkeys are held
// by value, so a whole hive is one tree that each call loads, changes and saves as a unit.
struct TRegNode {
  QString Name;
  std::vector<TRegValue> Values;
  std::vector<TRegNode> Keys;

  // A linear search without regard to case, where the first match wins. With two stored keys that
  // differ only in case, the one earlier in the file is always the one found.
  TRegNode *child(const QString &name) {
    for (TRegNode &k : Keys)
      if (k.Name.compare(name, Qt::CaseInsensitive) == 0)
        return &k;
    return nullptr;
  }
  TRegValue *value(const QString &name) {
    for (TRegValue &v : Values)
      if (v.Name.compare(name, Qt::CaseInsensitive) == 0)
        return &v;
    return nullptr;
  }
};

// Any root other than HKEY_LOCAL_MACHINE names the user hive. The enum has two members, so that is
// HKEY_CURRENT_USER.
QString hiveName(HKEY root) {
  return root == HKEY::HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                          : QStringLiteral("HKEY_CURRENT_USER");
}

// Example: with TOVEK_REGISTRY_DIR=/tmp/r, HKEY_CURRENT_USER gives /tmp/r/HKEY_CURRENT_USER.json.
QString hiveFile(HKEY root) {
  return TRegistry::StoreDir() + QLatin1Char('/') + hiveName(root) + QStringLiteral(".json");
}

// Recursive. Missing members read as empty: an absent "name" gives an empty name, and absent
// arrays give no values or keys. An integer datum goes through toInt, so a datum that is not a
// whole number reads as 0.
TRegNode nodeFromJson(const QJsonObject &o, const QString &file) {
  TRegNode node;
  node.Name = o.value(QLatin1String("name")).toString();
  for (const QJsonValue &jv : o.value(QLatin1String("values")).toArray()) {
    const QJsonObject vo = jv.toObject();
    TRegValue v;
    v.Name = vo.value(QLatin1String("name")).toString();
    const QString type = vo.value(QLatin1String("type")).toString();
    if (type == QLatin1String("string")) {
      v.Type = TRegDataType::rdString;
      v.Text = vo.value(QLatin1String("data")).toString();
    } else if (type == QLatin1String("integer")) {
      v.Type = TRegDataType::rdInteger;
      v.Number = vo.value(QLatin1String("data")).toInt();
    } else {
      throw ERegistryException(
          QStringLiteral("Файл реєстру %1 містить значення невідомого типу \"%2\"")
              .arg(file, type));
    }
    node.Values.push_back(std::move(v));
  }
  for (const QJsonValue &jk : o.value(QLatin1String("keys")).toArray())
    node.Keys.push_back(nodeFromJson(jk.toObject(), file));
  return node;
}

// The inverse of nodeFromJson. Every type except rdInteger is stored as "string" with its Text.
QJsonObject nodeToJson(const TRegNode &node) {
  QJsonArray values;
  for (const TRegValue &v : node.Values) {
    QJsonObject vo;
    vo.insert(QLatin1String("name"), v.Name);
    if (v.Type == TRegDataType::rdInteger) {
      vo.insert(QLatin1String("type"), QStringLiteral("integer"));
      vo.insert(QLatin1String("data"), v.Number);
    } else {
      vo.insert(QLatin1String("type"), QStringLiteral("string"));
      vo.insert(QLatin1String("data"), v.Text);
    }
    values.append(vo);
  }
  QJsonArray keys;
  for (const TRegNode &k : node.Keys)
    keys.append(nodeToJson(k));
  QJsonObject o;
  o.insert(QLatin1String("name"), node.Name);
  o.insert(QLatin1String("values"), values);
  o.insert(QLatin1String("keys"), keys);
  return o;
}

// A missing file is an empty hive, a root with no name, values or keys, so reads on a fresh store
// find nothing instead of failing. The byte in the message is 1-based, so an error at offset 0 is
// reported as byte 1.
TRegNode loadHive(HKEY root) {
  const QString file = hiveFile(root);
  QFile f(file);
  if (!f.exists())
    return {};
  if (!f.open(QIODevice::ReadOnly))
    throw ERegistryException(
        QStringLiteral("Не вдалося прочитати файл реєстру %1: %2").arg(file, f.errorString()));
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    throw ERegistryException(
        QStringLiteral("Файл реєстру %1 пошкоджено: його вміст хибний, починаючи з байта %2")
            .arg(file)
            .arg(error.offset + 1));
  return nodeFromJson(doc.object(), file);
}

// mkpath only makes the parent folders, with the default mode. The store folder itself is made
// with mkdir so that its mode can be set. A folder that already exists keeps whatever mode it has.
void ensureStoreDir() {
  const QString dir = TRegistry::StoreDir();
  if (QDir(dir).exists())
    return;
  const QByteArray native = QFile::encodeName(dir);
  if (!QDir().mkpath(QFileInfo(dir).absolutePath()))
    throw ERegistryException(QStringLiteral("Не вдалося створити каталог реєстру %1").arg(dir));
  if (mkdir(native.constData(), 0700) == 0)
    chmod(native.constData(), 0700); // exactly private, whatever the umask
  else if (errno != EEXIST)          // EEXIST: another process was quicker, which is fine
    throw ERegistryException(QStringLiteral("Не вдалося створити каталог реєстру %1").arg(dir));
}

// commit is the step that puts the new hive file in place. A failed open, write or commit throws
// with the device's error text. Callers hold THiveLock across their load and this save.
void saveHive(HKEY root, const TRegNode &node) {
  const QString file = hiveFile(root);
  TSafeFile f(file);
  if (!f.open(QIODevice::WriteOnly) ||
      f.write(QJsonDocument(nodeToJson(node)).toJson(QJsonDocument::Indented)) < 0 || !f.commit())
    throw ERegistryException(
        QStringLiteral("Не вдалося записати файл реєстру %1: %2").arg(file, f.errorString()));
}

// Holds the hive's write lock for one read-modify-write.
class THiveLock {
public:
  // The store folder is created first because the lock file lives beside the hive file. flock
  // locks the open file itself, so a separate lock file is needed: replacing the hive on each save
  // gives it a new file, and a lock on the old one would not hold back a writer that opens the new
  // one.
  explicit THiveLock(HKEY root) {
    ensureStoreDir();
    const QString path = hiveFile(root) + QStringLiteral(".lock");
    FFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd < 0)
      throw ERegistryException(QStringLiteral("Не вдалося заблокувати файл реєстру %1").arg(path));
    // Blocks until no other process holds the lock, and retries when a signal interrupts the wait.
    while (flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~THiveLock() { ::close(FFd); } // closing releases the lock
  THiveLock(const THiveLock &) = delete;
  THiveLock &operator=(const THiveLock &) = delete;

private:
  int FFd = -1;
};

// Empty parts are dropped, so "\A\\B\" gives A and B, while "" or "\" gives an empty list, which
// stands for the hive's root.
QStringList splitPath(const QString &path) {
  return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The node at Path below Root, nullptr when a part is missing; with Create the missing parts
// are made (spelled as given). Spelled receives the stored spelling of every part.
TRegNode *walk(TRegNode &root, const QStringList &path, bool create, QStringList *spelled) {
  TRegNode *node = &root;
  for (const QString &part : path) {
    TRegNode *next = node->child(part);
    if (!next) {
      if (!create)
        return nullptr;
      TRegNode fresh;
      fresh.Name = part;
      node->Keys.push_back(std::move(fresh));
      // back() is the node just pushed. The loop keeps no other pointer into this Keys vector, so
      // the push_back invalidates nothing still in use.
      next = &node->Keys.back();
    }
    // Records the stored spelling. Opening "software" when "Software" exists makes Current hold
    // "Software".
    if (spelled)
      spelled->append(next->Name);
    node = next;
  }
  return node;
}

} // namespace

// The whole state of one object. Nothing of the hive is cached, so writes by another object or
// process show up on the next call.
struct TRegistry::Impl {
  HKEY Root = HKEY::HKEY_CURRENT_USER;
  QStringList Current; // parts of the open key; empty: the hive's root
  // Set only by OpenKeyReadOnly and cleared by OpenKey and CloseKey. changeCurrent and DeleteValue
  // check it before changing a value.
  bool ReadOnly = false;

  // Example: with Current = Software, App, "Sub\X" gives Software, App, Sub, X, and "\Other" gives
  // Other alone.
  QStringList resolve(const QString &key) const {
    if (key.startsWith(QLatin1Char('\\')))
      return splitPath(key);
    return Current + splitPath(key);
  }

  // A copy of the open key's node (empty when it vanished).
  std::optional<TRegNode> currentNode() const {
    // Loads the whole hive and copies out one node, which costs a full file read on every call.
    TRegNode hive = loadHive(Root);
    TRegNode *node = walk(hive, Current, false, nullptr);
    if (!node)
      return std::nullopt;
    return *node;
  }

  // Change returns whether it altered the node, and a false result skips the save. The load
  // happens under the lock, so a change made by another writer since this object's last read is
  // kept rather than overwritten by a stale copy.
  template <typename Change> void changeCurrent(const QString &name, Change change) {
    if (ReadOnly)
      throw ERegistryException(
          QStringLiteral("Не вдалося записати значення \"%1\" до реєстру").arg(name));
    THiveLock lock(Root);
    TRegNode hive = loadHive(Root);
    TRegNode *node = walk(hive, Current, false, nullptr);
    if (!node) // the open key was deleted meanwhile
      throw ERegistryException(
          QStringLiteral("Не вдалося записати значення \"%1\" до реєстру").arg(name));
    if (change(*node))
      saveHive(Root, hive);
  }

  // found tells a missing value apart from one that is present but empty or 0. An open key that
  // has vanished counts as missing.
  TRegValue valueOf(const QString &name, bool &found) const {
    found = false;
    std::optional<TRegNode> node = currentNode();
    if (!node)
      return {};
    TRegValue *v = node->value(name);
    if (!v)
      return {};
    found = true;
    return *v;
  }
};

TRegistry::TRegistry(HKEY root) : d(std::make_unique<Impl>()) { d->Root = root; }

TRegistry::~TRegistry() = default;

HKEY TRegistry::RootKey() const { return d->Root; }

// The open key's path belongs to the old hive, so it is dropped first.
void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  d->Root = root;
}

// First tries a plain read without the lock. It locks, loads again and creates only when a part is
// missing and CanCreate is set. An empty path names the hive's root, which always exists.
bool TRegistry::OpenKey(const QString &Key, bool CanCreate) {
  const QStringList path = d->resolve(Key);
  QStringList spelled;
  TRegNode hive = loadHive(d->Root);
  if (walk(hive, path, false, &spelled)) {
    d->Current = spelled;
    d->ReadOnly = false;
    return true;
  }
  if (!CanCreate)
    return false;
  THiveLock lock(d->Root);
  hive = loadHive(d->Root); // again under the lock: another writer may have changed it
  spelled.clear();
  walk(hive, path, true, &spelled);
  // Saves even when another writer created the key between the two loads; walk then creates
  // nothing new.
  saveHive(d->Root, hive);
  d->Current = spelled;
  d->ReadOnly = false;
  return true;
}

// Never creates anything. The flag is set after OpenKey because OpenKey itself clears it.
bool TRegistry::OpenKeyReadOnly(const QString &Key) {
  if (!OpenKey(Key, false))
    return false;
  d->ReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  d->Current.clear();
  d->ReadOnly = false;
}

QString TRegistry::CurrentPath() const { return d->Current.join(QLatin1Char('\\')); }

// A relative Key is resolved against the open key, as in OpenKey.
bool TRegistry::KeyExists(const QString &Key) const {
  TRegNode hive = loadHive(d->Root);
  return walk(hive, d->resolve(Key), false, nullptr) != nullptr;
}

// Removes the first subkey whose name matches the last part without regard to case, with its whole
// subtree.
bool TRegistry::DeleteKey(const QString &Key) {
  QStringList path = d->resolve(Key);
  if (path.isEmpty())
    return false; // the hive itself is not a key that can go
  THiveLock lock(d->Root);
  TRegNode hive = loadHive(d->Root);
  // Example: "\A\B" leaves A as the parent's path and takes B as the key to delete.
  const QString last = path.takeLast();
  TRegNode *parent = walk(hive, path, false, nullptr);
  if (!parent)
    return false;
  for (auto it = parent->Keys.begin(); it != parent->Keys.end(); ++it) {
    if (it->Name.compare(last, Qt::CaseInsensitive) == 0) {
      parent->Keys.erase(it);
      saveHive(d->Root, hive);
      return true;
    }
  }
  return false;
}

// Gives the stored spellings in file order. When there is no open key, the root's subkeys are
// listed.
QStringList TRegistry::GetKeyNames() const {
  QStringList names;
  if (std::optional<TRegNode> node = d->currentNode())
    for (const TRegNode &k : node->Keys)
      names.append(k.Name);
  return names;
}

QStringList TRegistry::GetValueNames() const {
  QStringList names;
  if (std::optional<TRegNode> node = d->currentNode())
    for (const TRegValue &v : node->Values)
      names.append(v.Name);
  return names;
}

bool TRegistry::ValueExists(const QString &Name) const {
  bool found = false;
  d->valueOf(Name, found);
  return found;
}

TRegDataType TRegistry::GetDataType(const QString &Name) const {
  bool found = false;
  const TRegValue v = d->valueOf(Name, found);
  return found ? v.Type : TRegDataType::rdUnknown;
}

QString TRegistry::ReadString(const QString &Name) const {
  bool found = false;
  const TRegValue v = d->valueOf(Name, found);
  if (!found)
    return QString();
  if (v.Type != TRegDataType::rdString)
    throw ERegistryException(QStringLiteral("Значення \"%1\" реєстру має інший тип").arg(Name));
  return v.Text;
}

int TRegistry::ReadInteger(const QString &Name) const {
  bool found = false;
  const TRegValue v = d->valueOf(Name, found);
  if (!found)
    throw ERegistryException(
        QStringLiteral("Не вдалося прочитати значення \"%1\" з реєстру").arg(Name));
  if (v.Type != TRegDataType::rdInteger)
    throw ERegistryException(QStringLiteral("Значення \"%1\" реєстру має інший тип").arg(Name));
  return v.Number;
}

// Any non-zero integer, 2 or -1 for example, reads as true. A missing value or a string throws
// through ReadInteger.
bool TRegistry::ReadBool(const QString &Name) const { return ReadInteger(Name) != 0; }

namespace {
// An existing value is overwritten in place, keeping its stored spelling and position. A new value
// is appended under Name as given. Text and Number are both set, so turning a string value into an
// integer clears its text.
void putValue(TRegNode &node, const QString &name, TRegDataType type, const QString &text,
              int number) {
  TRegValue *v = node.value(name);
  if (!v) {
    node.Values.push_back(TRegValue{name, type, QString(), 0});
    v = &node.Values.back();
  }
  v->Type = type;
  v->Text = text;
  v->Number = number;
}
} // namespace

void TRegistry::WriteString(const QString &Name, const QString &Value) {
  d->changeCurrent(Name, [&](TRegNode &node) {
    putValue(node, Name, TRegDataType::rdString, Value, 0);
    return true;
  });
}

void TRegistry::WriteInteger(const QString &Name, int Value) {
  d->changeCurrent(Name, [&](TRegNode &node) {
    putValue(node, Name, TRegDataType::rdInteger, QString(), Value);
    return true;
  });
}

// Stored as the integer 1 or 0, so ReadBool and ReadInteger read it back.
void TRegistry::WriteBool(const QString &Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

// A read-only key gives false here instead of throwing as the writes do. The ValueExists check is
// a read taken without the lock. The lambda searches again under the lock and returns false when
// the value has gone meanwhile, so the hive is not rewritten and the call gives false.
bool TRegistry::DeleteValue(const QString &Name) {
  bool deleted = false;
  if (d->ReadOnly || !ValueExists(Name))
    return false;
  d->changeCurrent(Name, [&](TRegNode &node) {
    for (auto it = node.Values.begin(); it != node.Values.end(); ++it) {
      if (it->Name.compare(Name, Qt::CaseInsensitive) == 0) {
        node.Values.erase(it);
        deleted = true;
        return true;
      }
    }
    return false;
  });
  return deleted;
}

// Tells the two cases apart only by whether the hive file exists, and never opens it.
QString TRegistry::MissingReason(HKEY Root, const QString &What) {
  const QString file = hiveFile(Root);
  const QString store = Root == HKEY::HKEY_LOCAL_MACHINE ? QStringLiteral("комп'ютера")
                                                         : QStringLiteral("користувача");
  if (!QFileInfo::exists(file))
    return QStringLiteral("%1 невідомо: сховища реєстру %2 немає (файл %3 не знайдено; його "
                          "каталог задає змінна TOVEK_REGISTRY_DIR).")
        .arg(What, store, file);
  return QStringLiteral("%1 невідомо: сховище реєстру %2 (файл %3) його не вказує.")
      .arg(What, store, file);
}

// Example: with both variables unset and home /home/u, this gives /home/u/.config/dalmek.
// cleanPath removes a trailing slash or doubled slashes that come from a variable.
QString TRegistry::StoreDir() {
  QString dir = qEnvironmentVariable("TOVEK_REGISTRY_DIR");
  if (dir.isEmpty()) {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
      config = QDir::homePath() + QStringLiteral("/.config");
    dir = config + QStringLiteral("/dalmek");
  }
  return QDir::cleanPath(dir);
}
