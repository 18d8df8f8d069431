/*
 * Holds an application's preferences in a one-row dataset opened from a defaults query. Load puts
 * the row in edit state and lays values over it from the machine registry, the user registry and
 * the INI file. It then posts the row, marks it unmodified and reads the session roles and the
 * administrator mark. Save posts any pending edit and, for the administrator, sends changed
 * database-tagged fields to a stored procedure. It then writes the registry and the INI file back.
 * Initialize must run once after construction and before Load, so that the fields and the defaults
 * query exist.
 */
#include "shared/class/cPreference.h"

#include "doa/OracleSession.h"
#include "shared/lib/libDialogs.h"

#include <QCoreApplication>
#include <QDir>

const char *const PreferenceDefaultsSQL =
    "select trunc(16) as icon_size, 1 as show_tip_at_startup, 1 as last_tip_number, "
    "15780518 as cl_grid_streak, 33023 as cl_footer, 16711680 as cl_splitter, "
    "upper(user) as user_name, 'D:\\' as excel_directory, null::text as rowid from dual ";

const char *const ChangeGlobalPreferenceSQL =
    "begin call pck_admin.change_global_preferences(i_setting_id => :setting_id, "
    "i_setting_value => :setting_value); end; ";

namespace {
const QString kSection = QStringLiteral("PREFERENCE");
}

TPreference::TPreference(TOracleSession *Session, const QString &ProgramName,
                         const QString &AppName)
    : TDataSetObject(Session) {
  LockingMode = lmNone;
  this->ProgramName = ProgramName;
  // Built from ProgramName, while PreferenceKey uses AppName, so SetAppName moves the preferences
  // key but not this path.
  FRegistryPath = QStringLiteral("\\SOFTWARE\\Dalmek\\") + ProgramName + QStringLiteral("\\");
  this->AppName = AppName;
  IniErrorShown = false;
  // Any attempt to delete the settings row fails an assertion.
  BeforeDelete = &TPreference::RefuseDelete;
}

void TPreference::Initialize() {
  // A second call returns here, so the fields are never created twice.
  if (FInitialized)
    return;
  FInitialized = true;
  InitProperties();
  CreateFields();
  ReadOnly = false;
  SetDefaultsSQL();
}

QString TPreference::PreferenceKey() const {
  return QStringLiteral("\\SOFTWARE\\Dalmek\\") + AppName + QStringLiteral("\\Preference");
}

QString TPreference::IniFileName() const {
  // Example: ProgramName "acc" with IniDirectory empty gives acc.ini in the folder of the
  // executable.
  const QString dir =
      IniDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : IniDirectory;
  return QDir(dir).filePath(ProgramName + QStringLiteral(".ini"));
}

void TPreference::SetDefaultsSQL() { SetSQL(QString::fromUtf8(PreferenceDefaultsSQL)); }

void TPreference::CreateFields() {
  // Marks a field as kept in the INI file. USER_NAME below is not marked, so it comes only from
  // the defaults query and is not written there.
  const auto stored = [](TField *Field) {
    Field->Tag = dsoIni;
    return Field;
  };
  ICON_SIZE = stored(AddFloatField(QStringLiteral("ICON_SIZE")));
  CL_GRID_STREAK = stored(AddFloatField(QStringLiteral("CL_GRID_STREAK")));
  CL_FOOTER = stored(AddFloatField(QStringLiteral("CL_FOOTER")));
  CL_SPLITTER = stored(AddFloatField(QStringLiteral("CL_SPLITTER")));
  USER_NAME = AddStringField(QStringLiteral("USER_NAME"), 20);
  SHOW_TIP_AT_STARTUP = stored(AddFloatField(QStringLiteral("SHOW_TIP_AT_STARTUP")));
  LAST_TIP_NUMBER = stored(AddFloatField(QStringLiteral("LAST_TIP_NUMBER")));
  EXCEL_DIRECTORY = stored(AddStringField(QStringLiteral("EXCEL_DIRECTORY"), 256));
  SHOW_ADDITIONAL_VERSION = stored(AddStringField(QStringLiteral("SHOW_ADDITIONAL_VERSION"), 80));
}

void TPreference::RefuseDelete(TOracleDataSet &) {
  TOVEK_ASSERT(false, QStringLiteral("Спроба видалення з датасета налаштувань"));
}

TField *TPreference::FindParam(const QString &Name) const {
  TField *field = FindField(Name);
  if (!field)
    throw ParamNotFoundException(QStringLiteral("Параметр: %1 не знайдено").arg(Name));
  return field;
}

// An unknown name throws ParamNotFoundException through FindParam, and a null value throws
// EIncompatibeType instead of reading as 0.
int TPreference::GetIntParamByNam(const QString &Name) const {
  const TField *field = FindParam(Name);
  if (field->IsNull())
    throw EIncompatibeType(FunctionErrorText(
        QStringLiteral("GetIntParamByNam"), QStringLiteral("cPreference"),
        QStringLiteral("Значення параметру '%1', не відповідає типу Integer").arg(Name)));
  return int(field->AsInteger());
}

QString TPreference::GetStrParamByNam(const QString &Name) const {
  return FindParam(Name)->AsString();
}

// Gives 0 until CreateFields has run.
int TPreference::GetIconSize() const { return ICON_SIZE ? int(ICON_SIZE->AsInteger()) : 0; }

bool TPreference::HasRole(const QStringList &Names) const {
  // Each requested name is upper-cased and matched case-sensitively as a prefix of a session role.
  // For example, "um_x_admin" matches the role UM_X_ADMIN and also UM_X_ADMIN2.
  for (const QString &role : Roles)
    for (const QString &name : Names)
      if (role.startsWith(name.toUpper()))
        return true;
  return false;
}

void TPreference::CheckAdmin() {
  IsAdmin = HasRole({QStringLiteral("um_") + AppName + QStringLiteral("_admin")});
}

void TPreference::LoadRoles() {
  // Cleared first, so a repeated Load replaces the roles instead of adding to them.
  Roles.clear();
  TOracleQuery query(Session());
  query.SetSQL(QStringLiteral("select role from session_roles"));
  query.Execute();
  for (; !query.Eof(); query.Next())
    Roles << query.Field(QStringLiteral("role")).toString();
}

void TPreference::Load() {
  // Close then Open reruns the defaults query, so the stored values are laid over fresh defaults
  // on every Load.
  Close();
  Open();
  // Edit lets the loaders write into the row; the reads go machine registry, then user registry,
  // then INI file.
  Edit();
  LoadFromMachineRegistry(PreferenceKey());
  LoadFromUserRegistry(PreferenceKey());
  {
    // The inner block destroys the INI object before the row is posted.
    const TIniFile ini(IniFileName());
    LoadFromIni(kSection, ini);
  }
  Post();
  // The values just read are not the user's changes, so the modified mark is cleared after Post.
  SetIsModified(false);
  LoadRoles();
  // Needs the roles that LoadRoles has just read.
  CheckAdmin();
}

void TPreference::Save(bool CommitGlobal) {
  if (!Active())
    return;
  // Posts from any editing state; a dataset that is browsing is left as it is.
  switch (State()) {
  case dsEdit:
  case dsInsert:
  case dsSetKey:
  case dsCalcFields:
  case dsFilter:
  case dsNewValue:
  case dsInternalCalc:
    Post();
    break;
  default:
    break;
  }
  // Global values are sent before any commit; without CommitGlobal they stay uncommitted in the
  // session.
  if (IsAdmin) {
    ApplyGlobalPreferences();
    if (CommitGlobal) {
      Session()->Commit();
      CommitUpdates();
    }
  }
  SaveToMachineRegistry(PreferenceKey());
  SaveToUserRegistry(PreferenceKey());
  // Only EFileError is caught here; any other failure leaves Save after the registry has already
  // been written.
  try {
    TIniFile ini(IniFileName());
    SaveToIni(kSection, ini);
  } catch (const EFileError &) {
    // Preferences that cannot be kept are not worth stopping for: the user is told once.
    if (!IsIniErrorShown()) {
      MessageDlgEx(QStringLiteral("Налаштування зовнiшнього вигляду не збереженi.\r\nВи не "
                                  "маєте права на запис до директорiї програми."),
                   mdtError, MsgButtons({mbkOk}));
      IniErrorShown = true;
    }
  }
}

void TPreference::ApplyGlobalPreferences() {
  TOracleQuery query(Session());
  query.SetSQL(QString::fromUtf8(ChangeGlobalPreferenceSQL));
  // Both variables are declared once and rebound for each field sent.
  query.DeclareVariable(QStringLiteral("setting_value"), otString);
  query.DeclareVariable(QStringLiteral("SETTING_ID"), otString);
  for (int i = 0; i < FieldCount(); ++i) {
    const TField *f = Fields(i);
    // Only fields tagged dsoDatabase whose value differs from the old value are sent. None of the
    // fields that CreateFields makes carries that tag.
    if (f->Tag != dsoDatabase || f->Value() == f->OldValue())
      continue;
    query.SetVariable(QStringLiteral("setting_value"), f->AsString());
    query.SetVariable(QStringLiteral("SETTING_ID"), f->FieldName);
    query.Execute();
  }
}
