// The user's preferences of an application as one row of a dataset: defaults from a query,
// each preference then overridden from its store (the INI file beside the program, registry
// keys for fields that descendants mark so); the user's roles, and for the application's
// administrator the global preferences written back to the database.
#pragma once

#include "shared/class/cDataSetObject.h"
#include "shared/form/fTempl.h"

#include <QStringList>
#include <memory>

class EIncompatibeType : public Exception {
public:
  using Exception::Exception;
};
class ParamNotFoundException : public Exception {
public:
  using Exception::Exception;
};

// The defaults query as this server runs it: the row identifier has no meaning for a row of
// dual, so it is a null text, and the user's name is upper-case as Oracle gives it.
extern const char *const PreferenceDefaultsSQL;
// The statement that writes one global preference.
extern const char *const ChangeGlobalPreferenceSQL;

// Construction is in two phases, so that descendants' fields, defaults query and properties
// take part: the constructor stores the names, Initialize() then runs InitProperties,
// CreateFields and SetDefaultsSQL of the finished object. Use TPreference::Create<T>(...).
class TPreference : public TDataSetObject, public IFormPreference {
public:
  TPreference(TOracleSession *Session, const QString &ProgramName, const QString &AppName);

  template <class T = TPreference, class... Args> static std::unique_ptr<T> Create(Args &&...A) {
    auto preference = std::make_unique<T>(std::forward<Args>(A)...);
    preference->Initialize();
    return preference;
  }
  // The second phase of construction (runs once).
  void Initialize();

  bool IsAdmin = false;
  QStringList Roles;
  QString ProgramName;
  QString AppName;
  bool IniErrorShown = false;
  // The folder of the INI file; empty: the program's folder.
  QString IniDirectory;

  TField *ICON_SIZE = nullptr;
  TField *CL_GRID_STREAK = nullptr;
  TField *CL_FOOTER = nullptr;
  TField *CL_SPLITTER = nullptr;
  TField *USER_NAME = nullptr;
  TField *SHOW_TIP_AT_STARTUP = nullptr;
  TField *LAST_TIP_NUMBER = nullptr;
  TField *EXCEL_DIRECTORY = nullptr;
  TField *SHOW_ADDITIONAL_VERSION = nullptr;

  // "\SOFTWARE\Dalmek\<program>\": where window placement and grid settings are kept.
  QString RegistryPath() const override { return FRegistryPath; }
  int IconSize() const override { return GetIconSize(); }
  bool IsAdministrator() const override { return IsAdmin; }
  // "\SOFTWARE\Dalmek\<application>\Preference".
  QString PreferenceKey() const;
  QString IniFileName() const;

  void SetAppName(const QString &Name) { AppName = Name; }
  virtual void ApplyGlobalPreferences();
  virtual void SetDefaultsSQL();
  virtual void CreateFields();
  virtual void CheckAdmin();
  virtual bool IsIniErrorShown() const { return IniErrorShown; }
  // Posts, writes the global preferences (administrator only; committed when CommitGlobal), then
  // the registry and the INI file. Only while the dataset is open.
  virtual void Save(bool CommitGlobal);
  // Reads the defaults, the registry and the INI file, the roles and the administrator mark.
  virtual void Load();

  TField *FindParam(const QString &Name) const;
  int GetIntParamByNam(const QString &Name) const;
  QString GetStrParamByNam(const QString &Name) const;
  int GetIconSize() const;
  bool HasRole(const QStringList &Names) const;

private:
  void LoadRoles();
  static void RefuseDelete(TOracleDataSet &DataSet);

  QString FRegistryPath;
  bool FInitialized = false;
};
