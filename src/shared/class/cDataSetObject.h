// A one-row dataset used as an object whose properties are its fields: fields can be added in
// code, and the fields marked by their tag are loaded from and saved to an INI section or a
// registry key.
#pragma once

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "shared/lib/OracleDataSetEx.h"

#include <QStringList>
#include <functional>

// Where a field is kept, by its Tag; any other tag is not stored.
enum TDataSetObjectStore {
  dsoDatabase = 1,       // global preferences, written by the descendant
  dsoIni = 2,            // INI file section
  dsoUserRegistry = 3,   // HKEY_CURRENT_USER
  dsoMachineRegistry = 4 // HKEY_LOCAL_MACHINE
};

// "В функції <routine> модуля <unit> виникла помилка: \r\n <cause>": how the shared library
// details an error of one of its routines.
QString FunctionErrorText(const QString &Routine, const QString &Unit, const QString &Cause);

// The names of the installed printers. By default the print system's own list (CUPS, through
// "lpstat -e"); none when it cannot be asked. Tests install their own list.
using TPrinterListProvider = std::function<QStringList()>;
void SetPrinterListProvider(TPrinterListProvider Provider); // nullptr: the default
QStringList InstalledPrinters();

class TDataSetObject : public TOracleDataSetEx {
public:
  TDataSetObject();
  explicit TDataSetObject(TOracleSession *Session); // with the dataset's session set

  // A field of the given type owned by the dataset; any error is shown and raised again.
  virtual TField *AddField(const QString &Name, TFieldType FieldClass, int Size);
  // No automatic calculated fields, no commit on post, closed, cached updates.
  virtual void InitProperties();
  virtual void LoadFromIni(const QString &Section, const TIniFile &Ini);
  // The one-row check, then the AfterOpen handler that was set before this object's own.
  virtual void DataSetAfterOpen(TOracleDataSet &DataSet);

  TField *AddFloatField(const QString &Name) { return AddField(Name, ftFloat, 0); }
  TField *AddStringField(const QString &Name, int Size) { return AddField(Name, ftString, Size); }

  // Nothing is written to an existing file marked read-only.
  void SaveToIni(const QString &Section, TIniFile &Ini);
  void SaveToUserRegistry(const QString &KeyPath);
  void LoadFromUserRegistry(const QString &KeyPath);
  void SaveToMachineRegistry(const QString &KeyPath);
  void LoadFromMachineRegistry(const QString &KeyPath);

  // The name itself when such a printer is installed, else the first installed printer; empty
  // without printers.
  static QString ValidPrinterName(const QString &Name);

private:
  void saveToRegistry(HKEY Root, const QString &KeyPath, int Tag);
  void loadFromRegistry(HKEY Root, const QString &KeyPath, int Tag);

  TDataSetNotifyEvent FOldAfterOpen;
};
