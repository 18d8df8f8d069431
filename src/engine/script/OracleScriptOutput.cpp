/*
 * Turns a statement's outcome and a query's result columns into the text lines a script run
 * prints. The feedback table is expanded once into a vector indexed by function code. Each
 * row-counting text is split around its "%d row%s" opening, so the counts zero and one come out
 * ready-made. A column's width comes from its type, its name's length and an optional cap. Each
 * value is rendered by column type, numbers with the locale's decimal separator, and is then cut
 * or padded to that width.
 */
#include "engine/script/OracleScriptOutput.h"

#include "doa/OracleQuery.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <vector>

namespace {

// Texts of the function codes that have one; codes without an entry give "Done".
struct TFeedbackText {
  int FunctionType;
  const char *Text;
};
const TFeedbackText feedbackTexts[] = {
    {1, "Table created"},
    {2, "Role set"},
    {3, "%d row%s inserted"},
    {4, "%d row%s selected"},
    {5, "%d row%s updated"},
    {6, "Role dropped"},
    {7, "View dropped"},
    {8, "Table dropped"},
    {9, "%d row%s deleted"},
    {10, "View created"},
    {11, "User dropped"},
    {12, "Role created"},
    {13, "Sequence created"},
    {14, "Sequence altered"},
    {16, "Sequence dropped"},
    {17, "Schema created"},
    {18, "Cluster created"},
    {19, "User created"},
    {20, "Index created"},
    {21, "Index dropped"},
    {22, "Cluster dropped"},
    {23, "Index validated"},
    {24, "Procedure created"},
    {25, "Procedure altered"},
    {26, "Table altered"},
    {27, "Explained"},
    {28, "Grant succeeded"},
    {29, "Revoke succeeded"},
    {30, "Synonym created"},
    {31, "Synonym dropped"},
    {32, "System altered"},
    {33, "Transaction set"},
    {34, "PL/SQL procedure successfully completed"},
    {35, "Table(s) locked"},
    {37, "Table renamed"},
    {38, "Comment added"},
    {39, "Audit succeeded"},
    {40, "Noaudit succeeded"},
    {41, "Index altered"},
    {42, "External database created"},
    {43, "External database dropped"},
    {44, "Database created"},
    {45, "Database altered"},
    {46, "Rollback segment created"},
    {47, "Rollback segment altered"},
    {48, "Rollback segment dropped"},
    {49, "Tablespace created"},
    {50, "Tablespace altered"},
    {51, "Tablespace dropped"},
    {52, "Session altered"},
    {53, "User altered"},
    {54, "Commit complete"},
    {55, "Rollback complete"},
    {56, "Savepoint created"},
    {57, "Control file created"},
    {58, "Tracing altered"},
    {59, "Trigger created"},
    {60, "Trigger altered"},
    {61, "Trigger dropped"},
    {62, "Table analyzed"},
    {63, "Index analyzed"},
    {64, "Cluster analyzed"},
    {65, "Profile created"},
    {66, "Profile dropped"},
    {67, "Profile altered"},
    {68, "Procedure dropped"},
    {70, "Resource cost altered"},
    {71, "Snapshot log created"},
    {72, "Snapshot log altered"},
    {73, "Snapshot log dropped"},
    {74, "Snapshot created"},
    {75, "Snapshot altered"},
    {76, "Snapshot dropped"},
    {77, "Type created"},
    {78, "Type dropped"},
    {79, "Role altered"},
    {80, "Type altered"},
    {81, "Type body created"},
    {82, "Type body altered"},
    {83, "Type body dropped"},
    {84, "Library dropped"},
    {85, "Table truncated"},
    {86, "Cluster truncated"},
    {87, "Bitmapfile created"},
    {88, "View altered"},
    {89, "Bitmapfile dropped"},
    {90, "Constraints set"},
    {91, "Function created"},
    {92, "Function altered"},
    {93, "Function dropped"},
    {94, "Package created"},
    {95, "Package altered"},
    {96, "Package dropped"},
    {97, "Package body created"},
    {98, "Package body altered"},
    {99, "Package body dropped"},
    {157, "Directory created"},
    {158, "Directory dropped"},
    {159, "Library created"},
};

// A feedback text ready to go out: the fixed text, or the words around the row count.
struct TFeedback {
  // True only for texts opening with "%d row%s"; Text then holds just the words after the count.
  bool CountsRows = false;
  QString Text; // the fixed text, or what follows "%d row%s"
  // The whole texts for no row and one row, the counts most statements report.
  QString NoRow;
  QString OneRow;
};

// The feedback of a function code, the texts made once: a feedback goes out for every
// statement a script runs.
const TFeedback &feedback(int FunctionType) {
  static const QString done = QStringLiteral("Done");
  static const std::vector<TFeedback> byCode = [] {
    // The vector spans codes 0 to the largest code in the table (159). Gaps such as 15, 36 or 100
    // land on the default entry.
    int last = 0;
    for (const TFeedbackText &entry : feedbackTexts)
      last = qMax(last, entry.FunctionType);
    // Every slot starts as "Done"; the table's entries then overwrite their own slots.
    std::vector<TFeedback> out(size_t(last) + 1, TFeedback{false, done, {}, {}});
    const QLatin1StringView rows("%d row%s");
    for (const TFeedbackText &entry : feedbackTexts) {
      const QString text = QString::fromLatin1(entry.Text);
      // Every counting text opens with the count; no other text holds a placeholder.
      if (!text.startsWith(rows)) {
        out[size_t(entry.FunctionType)] = TFeedback{false, text, {}, {}};
        continue;
      }
      // For example, "%d row%s inserted" leaves rest " inserted", giving "0 rows inserted" and "1
      // row inserted".
      const QString rest = text.mid(rows.size());
      out[size_t(entry.FunctionType)] =
          TFeedback{true, rest, QStringLiteral("0 rows") + rest, QStringLiteral("1 row") + rest};
    }
    return out;
  }();
  static const TFeedback other{false, done, {}, {}};
  // A negative code, or one past the largest, gets the static "Done" entry, so the returned
  // reference always outlives the call.
  return FunctionType >= 0 && size_t(FunctionType) < byCode.size() ? byCode[size_t(FunctionType)]
                                                                   : other;
}

// Read on each call, so a change of the default locale shows in the next formatted number.
QString decimalSeparator() { return QLocale().decimalPoint(); }

QString withDecimalSeparator(QString Text) {
  const QString separator = decimalSeparator();
  // With a comma locale, "3.5" becomes "3,5". With a dot locale the text is returned untouched.
  if (separator != u".")
    Text.replace(u'.', separator);
  return Text;
}

} // namespace

QString ScriptFeedbackText(int FunctionType, int RowsProcessed, bool CompiledWithErrors) {
  const TFeedback &entry = feedback(FunctionType);
  QString text = entry.Text;
  // Other counts are built in full: 2 rows under code 3 give "2 rows inserted".
  if (entry.CountsRows && RowsProcessed == 0)
    text = entry.NoRow;
  else if (entry.CountsRows && RowsProcessed == 1)
    text = entry.OneRow;
  else if (entry.CountsRows)
    text = QString::number(RowsProcessed) +
           (RowsProcessed == 1 ? QLatin1StringView(" row") : QLatin1StringView(" rows")) +
           entry.Text;
  // For example, code 24 gives "Warning: Procedure created with compilation errors".
  if (CompiledWithErrors)
    text = QStringLiteral("Warning: ") + text + QStringLiteral(" with compilation errors");
  return text;
}

bool IsNumberColumn(const TScriptColumn &Column) {
  return Column.Type == otInteger || Column.Type == otFloat;
}

int ScriptColumnWidth(const TScriptColumn &Column, int ColWidth) {
  int width = 0;
  switch (Column.Type) {
  case otInteger:
  case otFloat:
    // One extra place for a sign, and one more for the point when there is a scale. Precision 10
    // and scale 2 give 12; precision 10 and scale 0 give 11.
    width = Column.Precision + 1 + (Column.Scale != 0 ? 1 : 0);
    // A number with neither precision nor scale gives 1 and falls back to 10.
    if (width <= 1)
      width = 10;
    break;
  case otString:
  case otChar:
    width = Column.Size;
    break;
  case otLong:
  case otCLOB:
    width = ColWidth;
    break;
  case otDate:
  case otLongRaw:
  case otBLOB:
    width = 11;
    break;
  default:
    // For unlisted types only the name's length sets the width.
    width = 0;
    break;
  }
  // The header never forces truncation of the name here, but the cap below still applies after
  // this.
  if (Column.Name.size() > width)
    width = static_cast<int>(Column.Name.size());
  // A ColWidth of zero or less means no cap.
  if (ColWidth > 0 && ColWidth < width)
    width = ColWidth;
  return width;
}

QString FormatToWidth(const QString &Text, int Width, bool RightAlign) {
  // A zero or negative width yields an empty string, not padding.
  if (Width <= 0)
    return QString();
  const QString cut = Text.left(Width);
  // Longer text is cut first, so the result is always exactly Width characters.
  return RightAlign ? cut.rightJustified(Width, u' ') : cut.leftJustified(Width, u' ');
}

QString FormatFixed(double Value, int Precision, int Digits) {
  // NaN and infinities go out as Qt spells them, with no separator swap.
  if (!std::isfinite(Value))
    return QString::number(Value);
  // A double carries no more than 17 significant digits.
  const int precision = qBound(1, Precision, 17);
  // Rounds to the given number of significant digits through scientific text. For example, 123.456
  // at precision 4 gives "1.235e+02", which is 123.5.
  const double rounded = Value == 0 ? 0.0 : QString::number(Value, 'e', precision - 1).toDouble();
  const int integerDigits =
      rounded == 0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(rounded)))) + 1;
  if (integerDigits > precision)
    return withDecimalSeparator(QString::number(rounded, 'E', precision - 1));
  // Otherwise fixed-point: 123.5 with Digits 2 gives "123.50". Negative Digits are treated as 0.
  return withDecimalSeparator(QString::number(rounded, 'f', qMax(0, Digits)));
}

QString RenderScriptValue(const TScriptColumn &Column, const QVariant &Value) {
  switch (Column.Type) {
  case otLong:
  case otCLOB:
    // These types return before the null check, so their text is cut to 40 characters whatever the
    // value holds.
    return Value.toString().left(40);
  case otLongRaw:
    // Raw and BLOB content is never shown; the placeholder appears even for NULL.
    return QStringLiteral("<Long Raw>");
  case otBLOB:
    return QStringLiteral("<BLOB>");
  default:
    break;
  }
  if (Value.isNull())
    return QString();
  // A column with a scale always goes through FormatFixed, whatever type the value holds.
  if (Column.Scale > 0)
    return FormatFixed(Value.toDouble(), Column.Precision, Column.Scale);
  switch (Value.typeId()) {
  case QMetaType::Double:
  case QMetaType::Float:
    // Up to 15 significant digits; 'g' drops trailing zeros and picks the shorter notation.
    return withDecimalSeparator(QString::number(Value.toDouble(), 'g', 15));
  case QMetaType::QDateTime:
    // A fixed day-first pattern, independent of the locale.
    return Value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  case QMetaType::QByteArray:
    // Each byte becomes two uppercase hex characters.
    return QString::fromLatin1(Value.toByteArray().toHex().toUpper());
  default:
    return Value.toString();
  }
}
