#include "shared/util/uRegistry.h"

QString RegReadString(HKEY RootKey, const QString &Key, const QString &Name) {
  TRegistry reg(RootKey);
  // ReadString gives the empty text for a missing value itself; a separate existence check
  // would only read the hive file once more.
  if (!reg.OpenKey(Key, false))
    return QString();
  return reg.ReadString(Name);
}

int RegReadInteger(HKEY RootKey, const QString &Key, const QString &Name) {
  TRegistry reg(RootKey);
  if (!reg.OpenKey(Key, false) || !reg.ValueExists(Name))
    return -1;
  return reg.ReadInteger(Name);
}

void RegWriteInteger(HKEY RootKey, const QString &Key, const QString &Name, bool CanCreate,
                     int Value) {
  TRegistry reg(RootKey);
  if (reg.OpenKey(Key, CanCreate))
    reg.WriteInteger(Name, Value);
}

void RegWriteString(HKEY RootKey, const QString &Key, const QString &Name, bool CanCreate,
                    const QString &Value) {
  TRegistry reg(RootKey);
  if (reg.OpenKey(Key, CanCreate))
    reg.WriteString(Name, Value);
}
