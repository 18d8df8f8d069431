// The dataset object on the test cluster: the one-row check, fields added in code, and the
// fields of each store loaded from and saved to INI sections and registry keys.
#include "shared/class/cDataSetObject.h"
#include "support/ClassDb.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class DataSetObjectTest : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenClassSession();
    Object = std::make_unique<TDataSetObject>(Session.get());
    // Called before any field is added.
    Object->InitProperties();
    // Tag picks a field's store: dsoIni for INI, dsoUserRegistry and dsoMachineRegistry for the
    // two roots, and 0 for none. String fields get size 40, the rest 0.
    const struct {
      const char *Name;
      TFieldType Type;
      int Tag;
    } fields[] = {{"S", ftString, dsoIni},
                  {"I", ftInteger, dsoIni},
                  {"F", ftFloat, dsoIni},
                  {"D", ftDate, dsoIni},
                  {"DT", ftDateTime, dsoIni},
                  {"UNSTORED", ftString, 0},
                  {"USER_S", ftString, dsoUserRegistry},
                  {"USER_I", ftInteger, dsoUserRegistry},
                  {"MACHINE_F", ftFloat, dsoMachineRegistry},
                  {"PRINTER_NAME", ftString, dsoIni}};
    for (const auto &f : fields)
      Object->AddField(QString::fromLatin1(f.Name), f.Type, f.Type == ftString ? 40 : 0)->Tag =
          f.Tag;
    // One row from dual, with columns matching the added fields by name in lower case, plus a null
    // rowid.
    Object->SetSQL(QStringLiteral(
        "select 'text' as s, 5 as i, 2.5 as f, date '2024-03-04' as d, "
        "timestamp '2024-03-04 05:06:07' as dt, 'keep' as unstored, 'u' as user_s, "
        "11 as user_i, 1.25 as machine_f, 'Office' as printer_name, null::text as rowid "
        "from dual"));
    // A fixed printer list makes "Office" a valid PRINTER_NAME; TearDown removes it again.
    SetPrinterListProvider([] { return QStringList({"Office", "Hall"}); });
  }
  void TearDown() override { SetPrinterListProvider(nullptr); }
  TField *field(const char *Name) { return Object->FieldByName(QString::fromLatin1(Name)); }

  // Declared before Session and Object, so it is destroyed after both.
  TPrivateStores Stores;
  std::unique_ptr<TOracleSession> Session;
  std::unique_ptr<TDataSetObject> Object;
};

TEST_F(DataSetObjectTest, OpensOnlyWhenTheQueryHasAtMostOneRow) {
  const struct {
    const char *Sql;
    bool Opens;
  } cases[] = {{"select 1 as x, null::text as rowid from dual where 1 = 0", true},
               {"select 1 as x, null::text as rowid from dual", true},
               {"select g as x, null::text as rowid from generate_series(1, 2) g", false}};
  for (const auto &c : cases) {
    // A fresh object with no added fields, so only the row count decides.
    TDataSetObject object(Session.get());
    object.SetSQL(QString::fromLatin1(c.Sql));
    if (c.Opens) {
      EXPECT_NO_THROW(object.Open()) << c.Sql;
    } else {
      try {
        object.Open();
        ADD_FAILURE() << "opened: " << c.Sql;
      } catch (const Exception &e) {
        // The message must match exactly, including the "\n\r" between its two parts.
        EXPECT_EQ(e.Message(), QStringLiteral("Помилка в модулі cDataSetObject в процедурі "
                                              "DataSetAfterOpen!\n\rЗапит повертає більше "
                                              "одного рядка!"));
      }
    }
  }
}

TEST_F(DataSetObjectTest, AFieldThatCannotBeAddedIsShownAndRaisedAgain) {
  // "s" collides with the existing "S"; the reported duplicate shows that names are compared
  // without case.
  EXPECT_THROW(Object->AddStringField(QStringLiteral("s"), 10), EDatabaseError);
  // The error is shown once through the user store and then thrown again.
  ASSERT_EQ(Stores.User->Shown.size(), 1);
  EXPECT_EQ(Stores.User->Shown[0].Caption, QStringLiteral("Помилка"));
  EXPECT_TRUE(
      Stores.User->Shown[0].Text.contains(QStringLiteral("Помилка, при спробі додати поле")));
  EXPECT_TRUE(Stores.User->Shown[0].Text.contains(
      QStringLiteral("В функції AddField модуля cDataSetObject виникла помилка: \r\n "
                     "Duplicate field name 's'")));
  // After a failed add, new fields can still be added with their type and size.
  EXPECT_EQ(Object->AddFloatField(QStringLiteral("NEW"))->DataType(), ftFloat);
  EXPECT_EQ(Object->AddStringField(QStringLiteral("NEW_S"), 12)->Size(), 12);
}

TEST_F(DataSetObjectTest, IniValuesRoundTripByType) {
  const QString path = Stores.Dir.filePath(QStringLiteral("object.ini"));
  Object->Open();
  {
    TIniFile ini(path);
    // The writer goes out of scope before a second TIniFile reads the same path.
    Object->SaveToIni(QStringLiteral("SEC"), ini);
  }
  const struct {
    const char *Key;
    const char *Text;
  } written[] = {{"S", "text"},
                 {"I", "5"},
                 {"F", "2.5"},
                 {"D", "04.03.2024"},
                 {"DT", "04.03.2024 05:06:07"},
                 {"PRINTER_NAME", "Office"}};
  TIniFile ini(path);
  for (const auto &w : written)
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("SEC"), QString::fromLatin1(w.Key), QStringLiteral("?")),
        QString::fromLatin1(w.Text))
        << w.Key;
  // UNSTORED (tag 0) and USER_S (user registry) must not appear in the INI section.
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("SEC"), QStringLiteral("UNSTORED")));
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("SEC"), QStringLiteral("USER_S")));

  const struct {
    const char *Key;
    const char *Stored;
    const char *Loaded;
  } loads[] = {{"S", "other", "other"},
               {"I", "42", "42"},
               {"F", "3,75", "3.75"},
               {"D", "01.02.2023", "01.02.2023"},
               {"DT", "01.02.2023 10:11:12", "01.02.2023 10:11:12"},
               {"UNSTORED", "ignored", "keep"},
               {"PRINTER_NAME", "Nowhere", "Office"}};
  for (const auto &l : loads)
    ini.WriteString(QStringLiteral("SEC"), QString::fromLatin1(l.Key),
                    QString::fromLatin1(l.Stored));
  // Loading happens in edit mode, after the earlier Open.
  Object->Edit();
  Object->LoadFromIni(QStringLiteral("SEC"), ini);
  for (const auto &l : loads)
    EXPECT_EQ(field(l.Key)->AsString(), QString::fromLatin1(l.Loaded)) << l.Key;
}

TEST_F(DataSetObjectTest, EmptyIniValuesClearOnlyFieldsThatMayBeNull) {
  const QString path = Stores.Dir.filePath(QStringLiteral("empty.ini"));
  TIniFile ini(path);
  for (const char *key : {"I", "F", "D", "DT"})
    ini.WriteString(QStringLiteral("SEC"), QString::fromLatin1(key), QString());
  // Empty values make not-required fields null and leave required fields at their values. S has no
  // key at all and keeps "text".
  for (bool required : {false, true}) {
    Object->Close();
    Object->Open();
    for (const char *key : {"I", "F", "D", "DT", "S"})
      field(key)->Required = required;
    Object->Edit();
    Object->LoadFromIni(QStringLiteral("SEC"), ini);
    for (const char *key : {"I", "F", "D", "DT"})
      EXPECT_EQ(field(key)->IsNull(), !required) << key << " required " << required;
    EXPECT_EQ(field("S")->AsString(), QStringLiteral("text")) << "a missing key changes nothing";
    // Cancel drops the loaded values before the next Close and Open.
    Object->Cancel();
  }
}

TEST_F(DataSetObjectTest, ReadOnlyIniFileIsLeftAlone) {
  const QString path = Stores.Dir.filePath(QStringLiteral("locked.ini"));
  {
    TIniFile ini(path);
    ini.WriteString(QStringLiteral("SEC"), QStringLiteral("S"), QStringLiteral("before"));
  }
  // Owner and group may only read, so saving cannot write the file.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  Object->Open();
  TIniFile ini(path);
  // Saving must neither throw nor show a message, and the file keeps its old value.
  EXPECT_NO_THROW(Object->SaveToIni(QStringLiteral("SEC"), ini));
  EXPECT_EQ(ini.ReadString(QStringLiteral("SEC"), QStringLiteral("S"), QString()),
            QStringLiteral("before"));
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("SEC"), QStringLiteral("I")));
  EXPECT_TRUE(Stores.User->Shown.isEmpty());
}

TEST_F(DataSetObjectTest, RegistryStoresKeepTheirOwnFields) {
  const QString key = QStringLiteral("\\SOFTWARE\\Dalmek\\Probe\\Object");
  Object->Open();
  Object->SaveToUserRegistry(key);
  Object->SaveToMachineRegistry(key);
  const struct {
    HKEY Root;
    const char *Name;
    const char *Text; // empty: not written
  } stored[] = {
      {HKEY::HKEY_CURRENT_USER, "USER_S", "u"},        {HKEY::HKEY_CURRENT_USER, "USER_I", "11"},
      {HKEY::HKEY_CURRENT_USER, "MACHINE_F", ""},      {HKEY::HKEY_CURRENT_USER, "S", ""},
      {HKEY::HKEY_LOCAL_MACHINE, "MACHINE_F", "1.25"}, {HKEY::HKEY_LOCAL_MACHINE, "USER_S", ""}};
  for (const auto &s : stored) {
    TRegistry registry(s.Root);
    ASSERT_TRUE(registry.OpenKeyReadOnly(key));
    // A non-empty Text means the value must exist.
    EXPECT_EQ(registry.ValueExists(QString::fromLatin1(s.Name)), *s.Text != 0) << s.Name;
    if (*s.Text) {
      EXPECT_EQ(registry.ReadString(QString::fromLatin1(s.Name)), QString::fromLatin1(s.Text));
    }
  }
  {
    TRegistry user(HKEY::HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey(key, false));
    user.WriteString(QStringLiteral("USER_S"), QStringLiteral("changed"));
    user.WriteInteger(QStringLiteral("USER_I"), 12);
    TRegistry machine(HKEY::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey(key, false));
    // A text that is not a number goes into the float field's machine value.
    machine.WriteString(QStringLiteral("MACHINE_F"), QStringLiteral("not a number"));
  }
  Object->Edit();
  Object->LoadFromUserRegistry(key);
  Object->LoadFromMachineRegistry(key);
  // Loading from a key that does not exist must change nothing that was just loaded.
  Object->LoadFromUserRegistry(QStringLiteral("\\SOFTWARE\\Dalmek\\Missing"));
  EXPECT_EQ(field("USER_S")->AsString(), QStringLiteral("changed"));
  EXPECT_EQ(field("USER_I")->AsInteger(), 12);
  EXPECT_EQ(field("MACHINE_F")->AsFloat(), 1.25) << "a text that is no number keeps the value";
}

TEST(ValidPrinterName, FallsBackToTheFirstInstalledPrinter) {
  const struct {
    QStringList Installed;
    const char *Name;
    const char *Expected;
  } cases[] = {{{"Office", "Hall"}, "Hall", "Hall"},
               {{"Office", "Hall"}, "hall", "hall"},
               {{"Office", "Hall"}, "Nowhere", "Office"},
               {{"Office"}, "", "Office"},
               {{}, "Office", ""}};
  for (const auto &c : cases) {
    // The provider captures c by reference and is called within this iteration only.
    SetPrinterListProvider([&] { return c.Installed; });
    EXPECT_EQ(TDataSetObject::ValidPrinterName(QString::fromLatin1(c.Name)),
              QString::fromLatin1(c.Expected))
        << c.Name;
  }
  // Removes the provider, so later tests do not see this list.
  SetPrinterListProvider(nullptr);
}

} // namespace
