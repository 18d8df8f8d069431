/*
 * Renders the grid's visible columns into bytes in one of four formats, then writes those bytes to
 * a file. Render gathers each visible column's caption, numeric flag and width, and refuses an
 * export the format cannot address through checkFits. It then drives the format's Begin, one Row
 * for the titles at index 0, one Row per exported record from index 1, and End. The format classes
 * only append to the byte array; the XLS one counts shortened cells in FTruncated, which Render
 * resets on each call.
 */
#include "shared/grid/DBGridEhImpExp.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/SafeFile.h"
#include "shared/grid/DBGridEh.h"

#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

// Appends to Columns the indexes of the visible grid columns, in grid order, and returns their
// titles in the same order, so Render can pair them by position. A blank title falls back to the
// bound field's name, or to the column's FieldName when no field is bound. Columns is appended to,
// never cleared.
QStringList visibleCaptions(TDBGridEh &Grid, QList<int> &Columns) {
  QStringList captions;
  for (int c = 0; c < Grid.ColumnCount(); ++c) {
    TColumnEh *column = Grid.Columns(c);
    if (!column->Visible)
      continue;
    Columns.append(c);
    QString caption = column->Title.Caption;
    if (caption.isEmpty())
      caption = column->Field() ? column->Field()->FieldName : column->FieldName;
    captions.append(caption);
  }
  return captions;
}

// Writes the low byte first, the byte order of every BIFF word.
void putWord(QByteArray &Out, quint16 Value) {
  char b[2];
  qToLittleEndian(Value, b);
  Out.append(b, 2);
}

// A BIFF record is its id, its body's length as a 16-bit word, then the body. The bodies built
// here are small: a text cell is at most 7 header bytes, 1 length byte and 255 text bytes, 263 in
// all.
void biffRecord(QByteArray &Out, quint16 Id, const QByteArray &Body) {
  putWord(Out, Id);
  putWord(Out, quint16(Body.size()));
  Out.append(Body);
}

// Backslash and braces get a backslash, a newline becomes \line, and characters below 32 other
// than newline are dropped. So "\r\n" yields a single \line.
QByteArray rtfText(const QString &Text) {
  QByteArray out;
  for (QChar c : Text) {
    const ushort u = c.unicode();
    if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
      out.append('\\');
      out.append(char(u));
    } else if (c == QLatin1Char('\n')) {
      out.append("\\line ");
    } else if (u >= 128) {
      // The Unicode character, then for readers that know only the code page its byte there
      // (one fallback character, the \uc1 default).
      const QByteArray local = ToCp1251(QString(c));
      out.append("\\u" + QByteArray::number(qint16(u)));
      // When the conversion does not give exactly one byte, or gives "?", a literal ? is the
      // fallback character.
      if (local.size() == 1 && local != "?")
        out.append("\\'" + QByteArray::number(uchar(local[0]), 16).rightJustified(2, '0'));
      else
        out.append('?');
    } else if (u >= 32) {
      out.append(char(u));
    }
  }
  return out;
}

} // namespace

// A function-local static holds one separator for the whole process, created on the first call;
// callers change it through the returned reference. Nothing here checks it against
// IsValidCSVSeparator.
QChar &DBGridEhCSVSeparator() {
  static QChar separator = QLatin1Char(';');
  return separator;
}

bool IsValidCSVSeparator(QChar Separator) {
  return Separator != QLatin1Char('"') && Separator != QLatin1Char('\n') &&
         Separator != QLatin1Char('\r') && !Separator.isLetterOrNumber() && !Separator.isNull();
}

// Records excludes the title row, hence the +1. For XLS (MaxRows 16384), 16383 records pass and
// 16384 throw, and the message names 16383 as the limit.
void TDBGridEhExport::checkFits(int Records, int Columns) const {
  // A row number written past the format's last row wraps round and overwrites the first rows:
  // such a file is refused before it is made.
  if (MaxRows() > 0 && Records + 1 > MaxRows())
    throw EExportTooLarge(
        QStringLiteral("Файл цього формату вміщує не більше %1 записів, а до експорту їх %2. Дані "
                       "не збережено: виберіть менше записів або інший формат.")
            .arg(MaxRows() - 1)
            .arg(Records));
  // For XLS, 256 columns pass and 257 throw.
  if (MaxColumns() > 0 && Columns > MaxColumns())
    throw EExportTooLarge(
        QStringLiteral("Файл цього формату вміщує не більше %1 стовпчиків, а до експорту їх %2. "
                       "Дані не збережено: сховайте частину стовпчиків або виберіть інший формат.")
            .arg(MaxColumns())
            .arg(Columns));
}

QByteArray TDBGridEhExport::Render(TDBGridEh &Grid, bool IsSaveAll) {
  QList<int> columns;
  const QStringList captions = visibleCaptions(Grid, columns);
  QList<bool> numeric;
  QList<int> widths;
  for (int c : columns) {
    TField *field = Grid.Columns(c)->Field();
    // A column with a KeyList is exported as text even when its field is numeric.
    numeric.append(field && field->IsNumeric() && Grid.Columns(c)->KeyList.isEmpty());
    widths.append(Grid.Columns(c)->Width);
  }
  // Bookmarks are in grid row order: index r names the record whose cells CellText(r, ...)
  // returns.
  const QStringList keys = Grid.RecordBookmarks();
  // Looked up once per record: a set, not the marked list.
  const QStringList &marked = Grid.SelectedRows().List();
  const QSet<QString> selected =
      IsSaveAll ? QSet<QString>() : QSet<QString>(marked.begin(), marked.end());
  // Only selected bookmarks that are among the grid's records are counted, so stale selections
  // cannot make a fitting export fail.
  checkFits(IsSaveAll ? int(keys.size())
                      : int(std::count_if(
                            keys.begin(), keys.end(),
                            [&selected](const QString &K) { return selected.contains(K); })),
            int(columns.size()));
  QByteArray out;
  // Reset before Begin so TruncatedCells reports only this render.
  FTruncated = 0;
  Begin(out, int(columns.size()));
  // Titles are never treated as numbers, so the XLS header is all text cells.
  Row(out, 0, captions, QList<bool>(columns.size(), false), widths);
  // Counts only exported rows, so the file's row indexes stay contiguous while r skips unselected
  // records.
  int line = 1;
  for (int r = 0; r < keys.size(); ++r) {
    if (!IsSaveAll && !selected.contains(keys[r]))
      continue;
    QStringList cells;
    for (int c : columns)
      cells.append(Grid.CellText(r, c));
    Row(out, line++, cells, numeric, widths);
  }
  End(out);
  return out;
}

void TDBGridEhExportAsXLS::Begin(QByteArray &Out, int) {
  QByteArray bof;
  putWord(bof, 0x0002); // BIFF2
  putWord(bof, 0x0010); // worksheet
  biffRecord(Out, 0x0009, bof);
  QByteArray codePage;
  putWord(codePage, 1251);
  // Code page 1251 tells the reader how to decode the text cells, which ToCp1251 produces.
  biffRecord(Out, 0x0042, codePage);
}

void TDBGridEhExportAsXLS::Row(QByteArray &Out, int RowIndex, const QStringList &Cells,
                               const QList<bool> &Numeric, const QList<int> &) {
  for (int c = 0; c < Cells.size(); ++c) {
    QByteArray body;
    // Fits 16 bits because checkFits caps rows at 16384.
    putWord(body, quint16(RowIndex));
    putWord(body, quint16(c));
    body.append(3, '\0'); // cell attributes: default
    bool isNumber = false;
    const double number = Numeric.value(c) ? Cells[c].toDouble(&isNumber) : 0.0;
    // A sheet's number is a double: a number the double does not show digit for digit as the
    // grid does (beyond 15 significant digits, a 20-digit account) goes as its text.
    isNumber = isNumber && QString::number(number, 'g', 15) == Cells[c];
    if (isNumber) {
      char bytes[8];
      std::memcpy(bytes, &number, 8); // IEEE 754, little-endian on this platform
      body.append(bytes, 8);
      biffRecord(Out, 0x0003, body);
    } else {
      QByteArray text = ToCp1251(Cells[c]);
      if (text.size() > 255) {
        text.truncate(255);
        ++FTruncated;
      }
      // The length is one byte, which is why the text is cut at 255.
      body.append(char(text.size()));
      body.append(text);
      biffRecord(Out, 0x0004, body);
    }
  }
}

void TDBGridEhExportAsXLS::End(QByteArray &Out) { biffRecord(Out, 0x000A, QByteArray()); }

// The separator is read once per row, so changing it mid-render would give rows different
// separators.
void TDBGridEhExportAsCSV::Row(QByteArray &Out, int, const QStringList &Cells, const QList<bool> &,
                               const QList<int> &) {
  const QChar separator = DBGridEhCSVSeparator();
  QStringList line;
  for (QString cell : Cells) {
    // Quotes inside a quoted cell are doubled: a;"b becomes "a;""b".
    if (cell.contains(separator) || cell.contains(QLatin1Char('"')) ||
        cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r')))
      cell = QLatin1Char('"') + cell.replace(QLatin1String("\""), QLatin1String("\"\"")) +
             QLatin1Char('"');
    line.append(cell);
  }
  Out.append(ToCp1251(line.join(separator)));
  Out.append("\r\n");
}

// ansicpg1251 declares the code page the \' bytes are in; \fs18 is 9 pt, because RTF font sizes
// are in half-points.
void TDBGridEhExportAsRTF::Begin(QByteArray &Out, int) {
  Out.append("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs18\r\n");
}

void TDBGridEhExportAsRTF::Row(QByteArray &Out, int RowIndex, const QStringList &Cells,
                               const QList<bool> &, const QList<int> &Widths) {
  Out.append("\\trowd\\trgaph60");
  int right = 0;
  for (int c = 0; c < Cells.size(); ++c) {
    // Each \cellx gives a cell's right edge, so the edges accumulate. Widths below 20 px count as
    // 20, and each pixel is 15 twips. Widths 64 and 10 give edges 960 and 1260.
    right += std::max(Widths.value(c), 20) * 15; // pixels to twips
    Out.append("\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
               QByteArray::number(right));
  }
  Out.append("\r\n");
  // Title cells (row 0) are bold, and \b0 turns bold off before the cell ends.
  for (const QString &cell : Cells)
    Out.append("\\pard\\intbl" + QByteArray(RowIndex == 0 ? "\\b " : " ") + rtfText(cell) +
               (RowIndex == 0 ? "\\b0" : "") + "\\cell\r\n");
  Out.append("\\row\r\n");
}

void TDBGridEhExportAsRTF::End(QByteArray &Out) { Out.append("}\r\n"); }

// The page is declared UTF-8, matching the toUtf8 conversion in Row.
void TDBGridEhExportAsHTML::Begin(QByteArray &Out, int) {
  Out.append("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n</head>\r\n"
             "<body>\r\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n");
}

void TDBGridEhExportAsHTML::Row(QByteArray &Out, int RowIndex, const QStringList &Cells,
                                const QList<bool> &Numeric, const QList<int> &) {
  Out.append("<tr>");
  for (int c = 0; c < Cells.size(); ++c) {
    const QByteArray tag = RowIndex == 0 ? "th" : "td";
    // Numeric data cells are right-aligned; title cells never are.
    Out.append("<" + tag + (RowIndex > 0 && Numeric.value(c) ? " align=\"right\"" : "") + ">");
    // Line breaks stay line breaks: HTML would read them as blanks.
    QString text = Cells[c].toHtmlEscaped();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    Out.append(text.toUtf8());
    Out.append("</" + tag + ">");
  }
  Out.append("</tr>\r\n");
}

void TDBGridEhExportAsHTML::End(QByteArray &Out) {
  Out.append("</table>\r\n</body>\r\n</html>\r\n");
}

void WriteExportFile(const QString &FileName, const QByteArray &Data) {
  TSafeFile file(FileName);
  // Failing to open, a short write or a failed commit each throws EFileError carrying the file's
  // error text.
  if (!file.open(QIODevice::WriteOnly) || file.write(Data) != Data.size() || !file.commit())
    throw EFileError(
        QStringLiteral("Не вдалось записати файл %1: %2").arg(FileName, file.errorString()));
}

void SaveDBGridEhToExportFile(TDBGridEhExport &Exporter, TDBGridEh &Grid, const QString &FileName,
                              bool IsSaveAll) {
  // The whole export is rendered before the file is opened, so EExportTooLarge never leaves a file
  // behind.
  WriteExportFile(FileName, Exporter.Render(Grid, IsSaveAll));
}
