// One application setting from the table dict_setting, read through the application's session.
#pragma once

#include <QString>

// Value: the setting's value without surrounding blanks, matched by name without regard to
// case; empty only when no such row exists (or its value is null or blank). Two rows whose
// names differ only in case raise ORA-01422 naming the setting; any other failure to read (no
// connection, a missing table) propagates as the layer's error. The read leaves the
// application's session in no transaction it was not in before.
void GetDictSetting(const QString &SettingName, QString &Value);
