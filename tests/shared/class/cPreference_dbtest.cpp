// User preferences on the test cluster: defaults from the query, the INI file overriding them,
// typed access by name, the refused delete, the one-time message when the INI file cannot be
// written, and global preferences written only for the application's administrator.
#include "shared/class/cPreference.h"
#include "support/ClassDb.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh fixture, and so a new session, role view and preference object. The INI
// file goes into this fixture's own store directory, so no test sees another test's file.
class PreferenceTest : public ::testing::Test {
protected:
  // The role view is created before the preference object, so the first Load sees only the CONNECT
  // role. The admin test replaces the view to add one more.
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenClassSession();
    // The roles the user holds, as this test wants them (a temporary view hides any other).
    Exec(*Session, QStringLiteral("create or replace temp view session_roles as "
                                  "select 'CONNECT'::text as role"));
    Preference =
        TPreference::Create(Session.get(), QStringLiteral("probe"), QStringLiteral("testapp"));
    // The directory is redirected right after Create, so IniFileName resolves inside the fixture's
    // directory (as the first test checks, <dir>/probe.ini).
    Preference->IniDirectory = Stores.Dir.path();
  }
  // Rollback throws away whatever the test wrote in its transaction. The null check covers a SetUp
  // that stopped before the session was opened.
  void TearDown() override {
    if (Session)
      Session->Rollback();
  }

  // Stores.User records each message shown to the user (Text and DlgType), and the save tests read
  // those records.
  TPrivateStores Stores;
  // The preference object gets only Session.get(), so the session must outlive it.
  std::unique_ptr<TOracleSession> Session;
  // Declared after Session, so it is destroyed first, while the session it was created with still
  // exists.
  std::unique_ptr<TPreference> Preference;
};

// With no INI file, every value comes from the defaults query. SHOW_ADDITIONAL_VERSION reads as an
// empty string here, although a later test shows that reading it as a number raises.
TEST_F(PreferenceTest, DefaultsComeFromTheQueryWithoutAnIniFile) {
  Preference->Load();
  const struct {
    const char *Name;
    const char *Text;
  } defaults[] = {{"ICON_SIZE", "16"},          {"CL_GRID_STREAK", "15780518"},
                  {"CL_FOOTER", "33023"},       {"CL_SPLITTER", "16711680"},
                  {"SHOW_TIP_AT_STARTUP", "1"}, {"LAST_TIP_NUMBER", "1"},
                  {"EXCEL_DIRECTORY", "D:\\"},  {"SHOW_ADDITIONAL_VERSION", ""}};
  for (const auto &d : defaults)
    EXPECT_EQ(Preference->GetStrParamByNam(QString::fromLatin1(d.Name)),
              QString::fromLatin1(d.Text))
        << d.Name;
  // USER_NAME is not taken from the table above: it is the session's logon, upper-cased.
  EXPECT_EQ(Preference->GetStrParamByNam(QStringLiteral("USER_NAME")),
            testenv::OwnerLogon()->user.toUpper());
  EXPECT_EQ(Preference->IconSize(), 16);
  // The registry path ends with the name passed to Create ("probe"), followed by a backslash.
  EXPECT_EQ(Preference->RegistryPath(), QStringLiteral("\\SOFTWARE\\Dalmek\\probe\\"));
  // Loading on its own does not mark the object as modified.
  EXPECT_FALSE(Preference->IsModified());
  // The file name is the name passed to Create plus ".ini", inside IniDirectory.
  EXPECT_EQ(Preference->IniFileName(), Stores.Dir.filePath(QStringLiteral("probe.ini")));
}

// The inner scope ends the writer's life before Load reads the same file.
TEST_F(PreferenceTest, IniFileOverridesTheDefaults) {
  {
    TIniFile ini(Preference->IniFileName());
    ini.WriteString(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE"),
                    QStringLiteral("24"));
    ini.WriteString(QStringLiteral("PREFERENCE"), QStringLiteral("EXCEL_DIRECTORY"),
                    QStringLiteral("/srv/excel"));
    // USER_NAME is written to the file only to show that Load ignores it.
    ini.WriteString(QStringLiteral("PREFERENCE"), QStringLiteral("USER_NAME"), QStringLiteral("x"));
  }
  Preference->Load();
  EXPECT_EQ(Preference->GetIconSize(), 24);
  // The name lookup ignores letter case: "icon_size" finds ICON_SIZE.
  EXPECT_EQ(Preference->GetIntParamByNam(QStringLiteral("icon_size")), 24);
  EXPECT_EQ(Preference->GetStrParamByNam(QStringLiteral("EXCEL_DIRECTORY")),
            QStringLiteral("/srv/excel"));
  EXPECT_NE(Preference->GetStrParamByNam(QStringLiteral("USER_NAME")), QStringLiteral("x"))
      << "the user's name is not kept in the file";
}

TEST_F(PreferenceTest, UnknownAndNullPreferencesRaise) {
  Preference->Load();
  // A try/catch is used instead of EXPECT_THROW, so the exception's message text can be compared.
  try {
    Preference->FindParam(QStringLiteral("NO_SUCH"));
    ADD_FAILURE() << "found";
  } catch (const ParamNotFoundException &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Параметр: NO_SUCH не знайдено"));
  }
  try {
    Preference->GetIntParamByNam(QStringLiteral("SHOW_ADDITIONAL_VERSION"));
    ADD_FAILURE() << "a null preference read as a number";
  } catch (const EIncompatibeType &e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral("В функції GetIntParamByNam модуля cPreference виникла помилка: "
                             "\r\n Значення параметру 'SHOW_ADDITIONAL_VERSION', не відповідає "
                             "типу Integer"));
  }
}

// Delete raises EAssertionFailed, and the single preference row is still there afterwards.
TEST_F(PreferenceTest, TheRowIsNeverDeleted) {
  Preference->Load();
  EXPECT_THROW(Preference->Delete(), EAssertionFailed);
  EXPECT_EQ(Preference->RecordCount(), 1);
}

TEST_F(PreferenceTest, SaveWritesTheIniFileAndReportsAFailureOnce) {
  Preference->Load();
  Preference->Edit();
  // The value is set as a float, yet the file below holds the plain text "32".
  Preference->ICON_SIZE->SetAsFloat(32);
  Preference->Save(false);
  TIniFile ini(Preference->IniFileName());
  EXPECT_EQ(ini.ReadString(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE"), QString()),
            QStringLiteral("32"));
  // Save leaves the dataset in browse state, and a successful write shows no message.
  EXPECT_EQ(Preference->State(), dsBrowse);
  EXPECT_TRUE(Stores.User->Shown.isEmpty());

  // The folder is never created, so the next saves cannot write the file.
  Preference->IniDirectory = Stores.Dir.filePath(QStringLiteral("missing/folder"));
  Preference->Save(false);
  // The second failing save adds no message. IsIniErrorShown remembers that the error was already
  // reported.
  Preference->Save(false);
  ASSERT_EQ(Stores.User->Shown.size(), 1);
  EXPECT_EQ(Stores.User->Shown[0].Text,
            QStringLiteral("Налаштування зовнiшнього вигляду не збереженi.\r\nВи не маєте права "
                           "на запис до директорiї програми."));
  EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtError);
  EXPECT_TRUE(Preference->IsIniErrorShown());
}

// Unlike the missing directory, a read-only file is skipped without any message, and its old value
// stays.
TEST_F(PreferenceTest, ReadOnlyIniFileIsNotWrittenAndNotReported) {
  {
    TIniFile ini(Preference->IniFileName());
    ini.WriteString(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE"),
                    QStringLiteral("24"));
  }
  // With owner-read permission only, the file cannot be written.
  QFile::setPermissions(Preference->IniFileName(), QFileDevice::ReadOwner);
  Preference->Load();
  Preference->Edit();
  Preference->ICON_SIZE->SetAsFloat(48);
  Preference->Save(false);
  TIniFile ini(Preference->IniFileName());
  EXPECT_EQ(ini.ReadString(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE"), QString()),
            QStringLiteral("24"));
  EXPECT_TRUE(Stores.User->Shown.isEmpty());
}

// A descendant's own fields, defaults and properties are what the object is made of: the
// second phase of construction runs the descendant's overrides.
class TOwnPreference : public TPreference {
public:
  using TPreference::TPreference;
  // The base fields are created first. The tag picks where Save keeps a field: dsoIni means the
  // INI file, while the admin test switches ICON_SIZE to dsoDatabase.
  void CreateFields() override {
    TPreference::CreateFields();
    ZOOM = AddFloatField(QStringLiteral("ZOOM"));
    ZOOM->Tag = dsoIni;
  }
  // Every " from dual" in the shipped defaults SQL is rewritten to add a zoom column with the
  // value 150. ZOOM gets its default only if that text is present.
  void SetDefaultsSQL() override {
    SetSQL(QString::fromUtf8(PreferenceDefaultsSQL)
               .replace(QStringLiteral(" from dual"), QStringLiteral(", 150 as zoom from "
                                                                     "dual")));
  }
  void InitProperties() override {
    TPreference::InitProperties();
    // This flag lets the test see that the override ran during Create.
    PropertiesInitialised = true;
  }
  TField *ZOOM = nullptr;
  bool PropertiesInitialised = false;
};

// PropertiesInitialised is already true before Load, so InitProperties ran inside Create.
// ICON_SIZE still reads 16, so the base query's columns survive the rewrite.
TEST_F(PreferenceTest, DescendantsOverrideFieldsDefaultsAndProperties) {
  auto own = TPreference::Create<TOwnPreference>(Session.get(), QStringLiteral("probe"),
                                                 QStringLiteral("testapp"));
  own->IniDirectory = Stores.Dir.path();
  EXPECT_TRUE(own->PropertiesInitialised);
  own->Load();
  ASSERT_NE(own->ZOOM, nullptr);
  EXPECT_EQ(own->GetIntParamByNam(QStringLiteral("ZOOM")), 150);
  EXPECT_EQ(own->GetIntParamByNam(QStringLiteral("ICON_SIZE")), 16);
}

// The shipped procedure writes a global preference into dict_setting; each case looks at the
// row inside its own transaction and rolls it back, so the shared database keeps its objects
// and its settings.
TEST_F(PreferenceTest, OnlyTheAdministratorWritesGlobalPreferences) {
  const QString read = QStringLiteral(
      "select coalesce(max(setting_value), '<none>') from dict_setting where setting_id = "
      "'ICON_SIZE'");
  const QString before = Scalar(*Session, read).toString();
  // If the stored value were already 20, the admin and non-admin cases would look the same.
  ASSERT_NE(before, QStringLiteral("20")) << "the case needs a value the save changes";
  // Observed rule: the upper-case admin role counts as admin, and so does a longer name that
  // starts with it. The lower-case spelling and another application's admin role do not.
  const struct {
    const char *Role;
    bool Admin;
  } cases[] = {{"UM_TESTAPP_ADMIN", true},
               {"UM_TESTAPP_ADMIN_READER", true},
               {"um_testapp_admin", false},
               {"UM_OTHER_ADMIN", false}};
  for (const auto &c : cases) {
    // Each pass replaces the view with the case's role plus CONNECT, which is why Roles holds two
    // entries after Load.
    Exec(*Session, QStringLiteral("create or replace temp view session_roles as select '%1'::text "
                                  "as role union all select 'CONNECT'")
                       .arg(QString::fromLatin1(c.Role)));
    // The tag is set before each Load, so Save writes ICON_SIZE through the database procedure
    // instead of the INI file.
    Preference->ICON_SIZE->Tag = dsoDatabase;
    Preference->Load();
    EXPECT_EQ(Preference->IsAdmin, c.Admin) << c.Role;
    EXPECT_EQ(Preference->Roles.size(), 2);
    Preference->Edit();
    Preference->ICON_SIZE->SetAsFloat(20);
    Preference->Save(false);
    // Only an administrator's save changes the row; for any other role the value stays as before.
    EXPECT_EQ(Scalar(*Session, read).toString(), c.Admin ? QStringLiteral("20") : before) << c.Role;
    // Rolling back after each case restores the row before the next role is tried, as the
    // following check confirms.
    Session->Rollback();
    EXPECT_EQ(Scalar(*Session, read).toString(), before) << c.Role;
  }
  // Exactly one function in schema pck_admin confirms that the procedure the test called is still
  // in place.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select count(*) from pg_proc p join pg_namespace n "
                                            "on n.oid = p.pronamespace where n.nspname = "
                                            "'pck_admin'"))
                .toInt(),
            1)
      << "the shipped package is still there";
}

} // namespace
