// Writing the rows of a data grid to a file: an Excel sheet, CSV, RTF or HTML table of the
// visible columns under their titles, every record or only the selected ones.
#pragma once

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

class TDBGridEh;

// The rows or columns chosen for an export do not fit its format; nothing was rendered.
class EExportTooLarge : public Exception {
public:
  using Exception::Exception;
};

// One export format: what the file holds for the grid's titles and rows.
class TDBGridEhExport {
public:
  virtual ~TDBGridEhExport() = default;
  // EExportTooLarge, before anything is rendered, when the rows (the titles' one included) or
  // the columns exceed what the format can address.
  QByteArray Render(TDBGridEh &Grid, bool IsSaveAll);
  // How many cells the last Render had to shorten to fit the format.
  int TruncatedCells() const { return FTruncated; }

protected:
  int FTruncated = 0;

private:
  void checkFits(int Records, int Columns) const;

protected:
  // What the format addresses at most; 0: no limit.
  virtual int MaxRows() const { return 0; }
  virtual int MaxColumns() const { return 0; }
  virtual void Begin(QByteArray &Out, int ColumnCount) { (void)Out, (void)ColumnCount; }
  virtual void Row(QByteArray &Out, int RowIndex, const QStringList &Cells,
                   const QList<bool> &Numeric, const QList<int> &Widths) = 0;
  virtual void End(QByteArray &Out) { (void)Out; }
};

// A BIFF2 worksheet in the Windows-1251 code page (numbers as numbers, but for a number a
// double would round, which goes as its text, digit for digit); a text cell holds at
// most 255 characters, longer ones are cut and counted in TruncatedCells. The sheet has 16,384
// rows (the titles and 16,383 records) and 256 columns.
class TDBGridEhExportAsXLS : public TDBGridEhExport {
protected:
  int MaxRows() const override { return 16384; }
  int MaxColumns() const override { return 256; }
  void Begin(QByteArray &Out, int ColumnCount) override;
  void Row(QByteArray &Out, int RowIndex, const QStringList &Cells, const QList<bool> &Numeric,
           const QList<int> &Widths) override;
  void End(QByteArray &Out) override;
};

// Lines of the cells separated by DBGridEhCSVSeparator(), in Windows-1251; a cell holding the
// separator, a quote or a line break is quoted.
class TDBGridEhExportAsCSV : public TDBGridEhExport {
protected:
  void Row(QByteArray &Out, int RowIndex, const QStringList &Cells, const QList<bool> &Numeric,
           const QList<int> &Widths) override;
};

// An RTF table in the Windows-1251 code page: each character beyond ASCII as its Unicode
// number followed by its code-page byte, so readers that know only the code page still show
// Cyrillic ("?" only for characters the code page lacks).
class TDBGridEhExportAsRTF : public TDBGridEhExport {
protected:
  void Begin(QByteArray &Out, int ColumnCount) override;
  void Row(QByteArray &Out, int RowIndex, const QStringList &Cells, const QList<bool> &Numeric,
           const QList<int> &Widths) override;
  void End(QByteArray &Out) override;
};

class TDBGridEhExportAsHTML : public TDBGridEhExport {
protected:
  void Begin(QByteArray &Out, int ColumnCount) override;
  void Row(QByteArray &Out, int RowIndex, const QStringList &Cells, const QList<bool> &Numeric,
           const QList<int> &Widths) override;
  void End(QByteArray &Out) override;
};

// The separator of CSV exports, process-wide (";" at start).
QChar &DBGridEhCSVSeparator();
// Whether a character can separate CSV cells: not the quote that encloses cells, not a line
// break, not a letter or digit that cells hold.
bool IsValidCSVSeparator(QChar Separator);

// Renders the grid (all records when IsSaveAll, else the selected ones) and writes the file
// whole or not at all; EFileError when it cannot be written.
void SaveDBGridEhToExportFile(TDBGridEhExport &Exporter, TDBGridEh &Grid, const QString &FileName,
                              bool IsSaveAll);
// Writes already rendered bytes the same way.
void WriteExportFile(const QString &FileName, const QByteArray &Data);
