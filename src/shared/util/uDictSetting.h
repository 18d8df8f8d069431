// One application setting from the table dict_setting, read through the application's session.
#pragma once

#include <QString>

// Value: the setting's value without surrounding blanks, matched by name without regard to
// case; empty only when no such row exists (or its value is null or blank). Any failure to
// read (no connection, a missing table) propagates as the layer's error.
void GetDictSetting(const QString &SettingName, QString &Value);
