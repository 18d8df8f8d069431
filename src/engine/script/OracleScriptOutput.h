// How the script runner words its output: feedback lines by statement function code, and the
// column widths and value texts of the result rows of a query.
#pragma once

#include <QString>
#include <QVariant>

// The feedback line for a statement that succeeded: "%d row%s inserted" and its kin for the
// row-counting codes, a fixed text for the other known codes, "Done" for the rest; with
// CompiledWithErrors the "Warning: ... with compilation errors" form.
QString ScriptFeedbackText(int FunctionType, int RowsProcessed, bool CompiledWithErrors = false);

// A column of a query result as the output needs it (type in the Oracle numbering).
struct TScriptColumn {
  QString Name;
  int Type = 0;
  int Size = 0;
  int Precision = 0;
  int Scale = 0;
};

// Whether values of the column are numbers (right-aligned, header included).
bool IsNumberColumn(const TScriptColumn &Column);
// Width of the column in the output; ColWidth above 0 caps it.
int ScriptColumnWidth(const TScriptColumn &Column, int ColWidth);
// Cut to Width characters and padded with blanks to exactly Width, on the left when
// RightAlign.
QString FormatToWidth(const QString &Text, int Width, bool RightAlign);
// The text of one value of the column (Value as the session hands it; a null QVariant for
// NULL).
QString RenderScriptValue(const TScriptColumn &Column, const QVariant &Value);
// A number in fixed-point notation with Digits decimals and at most Precision significant
// digits, with the system's decimal separator.
QString FormatFixed(double Value, int Precision, int Digits);
