// Values and names that the engine writes into generated SQL: a value becomes a quoted literal
// that no quote inside it can end, a name must be a plain identifier.
#pragma once

#include <QString>

// The text between single quotes, every quote inside it doubled.
QString QuotedStr(const QString &Value);
// A name of letters, digits and "_" that does not start with a digit, optionally qualified by one
// such name and "." (schema.table).
bool IsPlainIdentifier(const QString &Name);
// A version text: digits and ".", nothing else, not empty.
bool IsVersionText(const QString &Version);
