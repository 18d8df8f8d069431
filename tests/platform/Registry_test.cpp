/*
 * Exercises TRegistry, which keeps keys and typed values in one JSON file per hive, inside a store
 * folder chosen from the environment. The fixture points TOVEK_REGISTRY_DIR at a folder that does
 * not exist yet, inside a fresh temporary directory, so each test starts with an empty store and
 * nothing carries over between tests. Tests open keys by absolute or relative path and write and
 * read values through separate objects. They check case-insensitive lookup, that hives are kept
 * apart, which failures raise ERegistryException, and that concurrent writers in one process keep
 * every value.
 */
#include "platform/Registry.h"

#include "ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The fields are set up in declaration order, and that order is needed: store is built from dir's
// path and env from store, so moving a field up would read a member not yet constructed.
class RegistryTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  // This is only a path: the folder does not exist yet, which lets the first test check that
  // reading leaves it uncreated and that the first write makes it.
  QString store = dir.filePath(QStringLiteral("store/dalmek"));
  ScopedEnv env{"TOVEK_REGISTRY_DIR", QFile::encodeName(store)};
};

TEST_F(RegistryTest, StoreFolderIsCreatedPrivateByTheFirstWrite) {
  // StoreDir only works out the path from the environment; the folder is still absent afterwards.
  EXPECT_EQ(TRegistry::StoreDir(), store);
  EXPECT_FALSE(QDir(store).exists());
  TRegistry reg;
  // Opening a missing key without the create flag fails, and it must not create the store.
  EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\Dalmek"), false));
  EXPECT_FALSE(QDir(store).exists()); // reading leaves no trace
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Dalmek"), true));
  EXPECT_TRUE(QDir(store).exists());
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(store).constData(), &info), 0);
  // Masking with 0777 drops the file-type bits and leaves the permission bits; 0700 means only the
  // owner may read, write or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The inner block destroys the first object before the second is built, so the values can only
// come back through the hive file.
TEST_F(RegistryTest, ValuesSurviveAReopenAndIgnoreCase) {
  {
    TRegistry reg(HKEY::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Dalmek\\Tovek"), true));
    reg.WriteString(QStringLiteral("Path"), QStringLiteral("/opt/товек"));
    reg.WriteInteger(QStringLiteral("Count"), -1);
    reg.WriteBool(QStringLiteral("Flag"), true);
  }
  TRegistry reg(HKEY::HKEY_CURRENT_USER);
  // This path differs from the written one only in case, yet the key is found.
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\dalmek\\TOVEK"), false));
  // CurrentPath drops the leading backslash and keeps the spelling used when the key was created.
  EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Dalmek\\Tovek")); // first spelling
  EXPECT_EQ(reg.ReadString(QStringLiteral("PATH")), QStringLiteral("/opt/товек"));
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("count")), -1);
  EXPECT_TRUE(reg.ReadBool(QStringLiteral("FLAG")));
  EXPECT_EQ(reg.GetDataType(QStringLiteral("path")), TRegDataType::rdString);
  EXPECT_EQ(reg.GetDataType(QStringLiteral("count")), TRegDataType::rdInteger);
  // A name that was never written gives rdUnknown rather than an exception.
  EXPECT_EQ(reg.GetDataType(QStringLiteral("none")), TRegDataType::rdUnknown);
  // Names come back in the order they were first written, each with its first spelling.
  EXPECT_EQ(reg.GetValueNames(),
            (QStringList{QStringLiteral("Path"), QStringLiteral("Count"), QStringLiteral("Flag")}));
  // Rewriting under another spelling keeps the first one and the single value.
  reg.WriteString(QStringLiteral("pAtH"), QStringLiteral("/srv"));
  EXPECT_EQ(reg.GetValueNames().count(), 3);
  EXPECT_EQ(reg.ReadString(QStringLiteral("Path")), QStringLiteral("/srv"));
}

// Integer and bool reads of a missing or differently typed value throw. A string read of a missing
// value returns an empty string, but a string read of an integer still throws.
TEST_F(RegistryTest, TypedValuesRaiseOnTheWrongType) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\T"), true));
  reg.WriteString(QStringLiteral("Text"), QStringLiteral("12"));
  reg.WriteInteger(QStringLiteral("Number"), 12);
  EXPECT_THROW(reg.ReadInteger(QStringLiteral("Text")), ERegistryException);
  EXPECT_THROW(reg.ReadString(QStringLiteral("Number")), ERegistryException);
  EXPECT_THROW(reg.ReadInteger(QStringLiteral("Missing")), ERegistryException);
  EXPECT_THROW(reg.ReadBool(QStringLiteral("Missing")), ERegistryException);
  EXPECT_EQ(reg.ReadString(QStringLiteral("Missing")), QString());
  // A value may change its type by being written again.
  reg.WriteInteger(QStringLiteral("Text"), 5);
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Text")), 5);
}

// MissingReason words its message according to whether the hive file exists. At first the machine
// file is absent, so the text names that file and the variable that sets its folder. Once a key
// has been created there, the file exists, and the text says only that the store does not give the
// value.
TEST_F(RegistryTest, ErrorsAndAMissingStoreAreToldInUkrainian) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\T"), true));
  reg.WriteString(QStringLiteral("Text"), QStringLiteral("12"));
  try {
    reg.ReadInteger(QStringLiteral("Text"));
    ADD_FAILURE() << "a text read as a number";
  } catch (const ERegistryException &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Значення \"Text\" реєстру має інший тип"));
  }
  const QString machine = store + QStringLiteral("/HKEY_LOCAL_MACHINE.json");
  const QString what = QStringLiteral("Каталог сервера БД");
  EXPECT_EQ(TRegistry::MissingReason(HKEY::HKEY_LOCAL_MACHINE, what),
            QStringLiteral("Каталог сервера БД невідомо: сховища реєстру комп'ютера немає (файл "
                           "%1 не знайдено; його каталог задає змінна TOVEK_REGISTRY_DIR).")
                .arg(machine));
  // Creating a key under HKEY_LOCAL_MACHINE writes that hive's file, which switches MissingReason
  // to its second wording.
  TRegistry local(HKEY::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(local.OpenKey(QStringLiteral("\\SOFTWARE\\Other"), true));
  EXPECT_EQ(TRegistry::MissingReason(HKEY::HKEY_LOCAL_MACHINE, what),
            QStringLiteral("Каталог сервера БД невідомо: сховище реєстру комп'ютера (файл %1) "
                           "його не вказує.")
                .arg(machine));
}

TEST_F(RegistryTest, HivesAreKeptApart) {
  TRegistry user(HKEY::HKEY_CURRENT_USER);
  TRegistry machine(HKEY::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(user.OpenKey(QStringLiteral("\\Software\\X"), true));
  user.WriteString(QStringLiteral("Who"), QStringLiteral("user"));
  // The user write created only the user hive's file, so the machine hive still lacks the key.
  EXPECT_FALSE(machine.KeyExists(QStringLiteral("\\Software\\X")));
  ASSERT_TRUE(machine.OpenKey(QStringLiteral("\\Software\\X"), true));
  machine.WriteString(QStringLiteral("Who"), QStringLiteral("machine"));
  EXPECT_EQ(user.ReadString(QStringLiteral("Who")), QStringLiteral("user"));
  EXPECT_EQ(machine.ReadString(QStringLiteral("Who")), QStringLiteral("machine"));
  // Changing the root closes the open key.
  user.SetRootKey(HKEY::HKEY_LOCAL_MACHINE);
  EXPECT_EQ(user.CurrentPath(), QString());
  // With no key open after SetRootKey, a path without a leading backslash starts from the root,
  // and the lower-case "x" still matches.
  ASSERT_TRUE(user.OpenKey(QStringLiteral("Software\\x"), false));
  EXPECT_EQ(user.ReadString(QStringLiteral("Who")), QStringLiteral("machine"));
}

// A leading backslash starts the path from the hive root; without one, the path starts from the
// open key.
TEST_F(RegistryTest, RelativeKeysSubkeysAndDeleteKey) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Dalmek"), true));
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("A\\Deep"), true)); // relative to the open key
  reg.WriteInteger(QStringLiteral("v"), 1);
  EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Dalmek\\A\\Deep"));
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Dalmek\\B"), true));
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Dalmek"), false));
  // Only direct subkeys are listed; Deep, under A, is not.
  EXPECT_EQ(reg.GetKeyNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

  EXPECT_TRUE(reg.DeleteKey(QStringLiteral("a"))); // with its subkey and values
  EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Dalmek\\A\\Deep")));
  EXPECT_FALSE(reg.KeyExists(QStringLiteral("A")));
  EXPECT_TRUE(reg.KeyExists(QStringLiteral("B")));
  EXPECT_FALSE(reg.DeleteKey(QStringLiteral("A")));
  // The root itself cannot be deleted, and deleting a key that is already gone returns false.
  EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\")));

  // Another object sees the deletion at once.
  TRegistry other;
  // A fresh object reads the hive file, so it sees the earlier deletion.
  EXPECT_FALSE(other.OpenKey(QStringLiteral("\\Software\\Dalmek\\A"), false));
  EXPECT_TRUE(other.OpenKey(QStringLiteral("\\Software\\Dalmek\\B"), false));
}

TEST_F(RegistryTest, DeleteValueAndReadOnlyKeys) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\K"), true));
  reg.WriteString(QStringLiteral("a"), QStringLiteral("1"));
  // Deletion matches value names without regard to case; deleting a value that is already gone
  // returns false.
  EXPECT_TRUE(reg.DeleteValue(QStringLiteral("A")));
  EXPECT_FALSE(reg.ValueExists(QStringLiteral("a")));
  EXPECT_FALSE(reg.DeleteValue(QStringLiteral("a")));

  // A read-only open succeeds on an existing key but makes every write throw; on a missing key it
  // returns false.
  ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\K")));
  EXPECT_THROW(reg.WriteString(QStringLiteral("a"), QStringLiteral("1")), ERegistryException);
  EXPECT_FALSE(reg.OpenKeyReadOnly(QStringLiteral("\\Missing")));
}

TEST_F(RegistryTest, WritingToAKeyDeletedMeanwhileFails) {
  TRegistry reg, other;
  // reg still has "\Gone" open after the other object removes it, so the write must throw instead
  // of re-creating the key.
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Gone"), true));
  ASSERT_TRUE(other.DeleteKey(QStringLiteral("\\Gone")));
  EXPECT_THROW(reg.WriteString(QStringLiteral("x"), QStringLiteral("y")), ERegistryException);
  EXPECT_FALSE(other.KeyExists(QStringLiteral("\\Gone"))); // not silently re-created
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Each writer re-reads and replaces the whole hive; without the lock one writer's file would
  // overwrite another's changes.
  constexpr int kThreads = 4, kValues = 20;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      // Each thread has its own TRegistry object; the threads share only the hive file.
      TRegistry reg;
      reg.OpenKey(QStringLiteral("\\Shared"), true);
      for (int v = 0; v < kValues; ++v)
        reg.WriteInteger(QStringLiteral("t%1v%2").arg(t).arg(v), t * 100 + v);
    });
  for (std::thread &w : writers)
    w.join();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Shared"), false));
  EXPECT_EQ(reg.GetValueNames().size(), kThreads * kValues);
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("t3v19")), 319);
}

// A hive file that is not valid JSON makes even a non-creating open throw, and the message names
// the file so that it can be found.
TEST_F(RegistryTest, DamagedHiveFileIsReportedWithItsName) {
  ASSERT_TRUE(QDir().mkpath(store));
  QFile f(store + QStringLiteral("/HKEY_CURRENT_USER.json"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{ not json");
  f.close();
  TRegistry reg;
  try {
    reg.OpenKey(QStringLiteral("\\X"), false);
    FAIL() << "a damaged hive must raise";
  } catch (const ERegistryException &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("HKEY_CURRENT_USER.json"))) << e.what();
  }
}

// In the cases below, both an empty optional and an empty value lead StoreDir on to the next
// variable.
struct StoreDirCase {
  std::optional<QByteArray> registryDir, xdg, home;
  const char *expected;
};

TEST(RegistryStoreDir, ChoosesTheFolderFromTheEnvironment) {
  // Order of preference: TOVEK_REGISTRY_DIR as given, with its trailing slash dropped; if that is
  // unset or empty, XDG_CONFIG_HOME plus "dalmek"; failing both, HOME plus ".config/dalmek".
  const StoreDirCase cases[] = {
      {QByteArray("/r/dir/"), QByteArray("/x"), QByteArray("/h"), "/r/dir"},
      {std::nullopt, QByteArray("/x"), QByteArray("/h"), "/x/dalmek"},
      {QByteArray(""), QByteArray("/x"), QByteArray("/h"), "/x/dalmek"},
      {std::nullopt, std::nullopt, QByteArray("/h"), "/h/.config/dalmek"},
  };
  for (const StoreDirCase &c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv a("TOVEK_REGISTRY_DIR", c.registryDir);
    ScopedEnv b("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(TRegistry::StoreDir(), QString::fromUtf8(c.expected));
  }
}

} // namespace
