// Single-value registry reads and writes over a private registry store.
#include "shared/util/uRegistry.h"

#include "ScopedEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the registry helpers over a store in a fresh temporary folder, which TOVEK_REGISTRY_DIR
// points at for the life of the fixture, so every test starts from an empty store. The tests cover
// missing values (empty string or -1), values that are written and read back, case-insensitive
// keys and names, separate hives, writes that may not create a key, and an integer read of a text
// value.
class uRegistryTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(store.isValid()); }
  QTemporaryDir store;
  // store is declared before registryDir, so its path exists by the time the variable is set.
  ScopedEnv registryDir{"TOVEK_REGISTRY_DIR", store.path().toUtf8()};
  const HKEY cu = HKEY::HKEY_CURRENT_USER;
  const QString key = QStringLiteral("\\SOFTWARE\\Dalmek\\Test");
};

TEST_F(uRegistryTest, MissingGivesEmptyOrMinusOne) {
  EXPECT_EQ(RegReadString(cu, key, "Name"), QString());
  EXPECT_EQ(RegReadInteger(cu, key, "Count"), -1);
  RegWriteString(cu, key, "Other", true, "x");
  EXPECT_EQ(RegReadString(cu, key, "Name"), QString());
  EXPECT_EQ(RegReadInteger(cu, key, "Count"), -1);
  // A stored -1 reads the same as a missing value.
  RegWriteInteger(cu, key, "Count", true, -1);
  EXPECT_EQ(RegReadInteger(cu, key, "Count"), -1);
}

TEST_F(uRegistryTest, WrittenValuesReadBack) {
  struct Case {
    QString name;
    int number;
    QString text;
  };
  const Case cases[] = {
      {"Zero", 0, ""}, {"Big", 2147483647, "Текст з пробілами"}, {"Negative", -42, "a=b;c"}};
  for (const Case &c : cases) {
    RegWriteInteger(cu, key, c.name + "N", true, c.number);
    RegWriteString(cu, key, c.name + "S", true, c.text);
  }
  for (const Case &c : cases) {
    EXPECT_EQ(RegReadInteger(cu, key, c.name + "N"), c.number) << c.name.toStdString();
    EXPECT_EQ(RegReadString(cu, key, c.name + "S"), c.text) << c.name.toStdString();
  }
  // Keys and names without regard to case; the hives are separate.
  EXPECT_EQ(RegReadInteger(cu, "\\software\\DALMEK\\test", "negativen"), -42);
  EXPECT_EQ(RegReadInteger(HKEY::HKEY_LOCAL_MACHINE, key, "NegativeN"), -1);
}

TEST_F(uRegistryTest, WithoutCanCreateAMissingKeyIsNotWritten) {
  // With the create flag false and no key present, neither write stores anything and the key stays
  // absent.
  RegWriteInteger(cu, key, "Count", false, 5);
  RegWriteString(cu, key, "Name", false, "x");
  EXPECT_EQ(RegReadInteger(cu, key, "Count"), -1);
  EXPECT_EQ(RegReadString(cu, key, "Name"), QString());
  EXPECT_FALSE(TRegistry(cu).KeyExists(key));
  // Once the key exists, the same call writes.
  RegWriteString(cu, key, "Name", true, "made");
  RegWriteInteger(cu, key, "Count", false, 5);
  EXPECT_EQ(RegReadInteger(cu, key, "Count"), 5);
}

TEST_F(uRegistryTest, IntegerFromATextValueRaises) {
  RegWriteString(cu, key, "Name", true, "12");
  // A text value is not converted to an integer even when it holds only digits.
  EXPECT_THROW(RegReadInteger(cu, key, "Name"), ERegistryException);
}

} // namespace
