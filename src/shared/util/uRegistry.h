// Reading and writing one registry value in a single call.
#pragma once

#include "platform/Registry.h"

#include <QString>

// The text of the value; empty when the key or the value is missing (the key is not created).
QString RegReadString(HKEY RootKey, const QString &Key, const QString &Name);
// The integer value; -1 when the key or the value is missing. A value of another type raises
// the registry's error.
int RegReadInteger(HKEY RootKey, const QString &Key, const QString &Name);
// Open Key (creating it when CanCreate) and write the value; nothing when it cannot be opened.
void RegWriteInteger(HKEY RootKey, const QString &Key, const QString &Name, bool CanCreate,
                     int Value);
void RegWriteString(HKEY RootKey, const QString &Key, const QString &Name, bool CanCreate,
                    const QString &Value);
