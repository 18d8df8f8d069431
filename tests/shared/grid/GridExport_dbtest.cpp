// Exporting real records through the export window, each file read back by a reader of its
// format (titles, Cyrillic texts, quoting, numbers, hidden columns left out; RTF also as a
// reader that knows only the code page sees it), the CSV separator taken from the window and
// put back or refused, long Excel texts reported, a relative name, the question to open the
// file, and exporting only the selected rows through the modal window.
#include "ModalFallback.h"
#include "platform/CodePage.h"
#include "shared/form/fExportGrid.h"
#include "shared/form/isDirectoryEdit.h"
#include "shared/grid/DBGridEhImpExp.h"
#include "support/ExportReaders.h"
#include "support/GridDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTextTable>
#include <QTimer>
#include <QtEndian>
#include <cstring>

namespace {

// The fixture passes "gridtests_export" to TGridDbTest and keeps Out, a temporary directory for
// the exported files, which is removed together with the fixture.
class GridExportTest : public TGridDbTest {
protected:
  GridExportTest() : TGridDbTest("gridtests_export") {}

  // Adds a hidden NAME column to the grid, so every export must leave it out and still match the
  // three columns of kShown.
  TfrmTemplGN &Window() {
    TfrmTemplGN &form = OpenForm();
    form.dbgMain->AddColumn(QStringLiteral("NAME"), QStringLiteral("Прихований"))->Visible = false;
    return form;
  }

  // A missing or unreadable file reads as an empty array, so a failed export shows up as a
  // mismatched table instead of an exception.
  QByteArray Read(const QString &FileName) {
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir Out;
};

// The titles come first, then the records as the grid shows them. Record 2 holds a semicolon and a
// double quote to test quoting, and records 2 and 3 each have an empty cell.
const TTable kShown = {{"Код", "Назва", "Сума"},
                       {"1", "Ящик", "12.5"},
                       {"2", "a;b\"c", ""},
                       {"3", "", "7"},
                       {"4", "Банка", "-3.25"}};

} // namespace

TEST_F(GridExportTest, EachFormatReadsBackAsTheGridShowsIt) {
  TfrmTemplGN &window = Window();
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(window.dbgMain);
  // Excel keeps numbers as numbers; an empty number cell is an empty text.
  TTable xls = kShown;
  // In the Excel expectation, numeric cells in the code and sum columns carry a "#" mark, so
  // "12.5" becomes "#12.5", while the empty sum of record 2 stays "".
  for (int r = 1; r < xls.size(); ++r)
    for (int c : {0, 2})
      if (!xls[r][c].isEmpty())
        xls[r][c] = QStringLiteral("#") + xls[r][c];
  const struct {
    const char *what;
    int format;
    std::function<TTable(const QByteArray &)> read;
    TTable expected;
  } cases[] = {
      {"CSV", 1, [](const QByteArray &D) { return readCsv(D, QLatin1Char(';')); }, kShown},
      {"HTML", 3, readHtml, kShown},
      {"RTF, a reader of Unicode", 2, [](const QByteArray &D) { return readRtf(D, true); }, kShown},
      {"RTF, a reader of the code page only", 2,
       [](const QByteArray &D) { return readRtf(D, false); }, kShown},
      {"Excel", 0, readXls, xls},
  };
  // Each format writes rows.<extension>, which is removed first so a file left from an earlier run
  // cannot pass. The single answer mrNo declines to open the file, and exactly one message, the
  // success question with the full path, must be shown.
  for (const auto &c : cases) {
    form->SetExportType(c.format);
    const QString file =
        Out.filePath(QStringLiteral("rows.") + TfrmExportGrid::FormatExtension(c.format));
    QFile::remove(file);
    form->isFileName->SetText(file);
    Stores.User->Shown.clear();
    Stores.User->Answers = {mrNo};
    form->bbtnSaveClick();
    EXPECT_EQ(c.read(Read(file)), c.expected) << c.what;
    ASSERT_EQ(Stores.User->Shown.size(), 1) << c.what;
    EXPECT_EQ(Stores.User->Shown[0].Text,
              QStringLiteral("Дані успішно збережені в файл:\r\n%1\r\nВідкрити файл?").arg(file));
  }
}

// The pick list shows a 300-character text for the key Ящик, longer than the 255 characters an
// Excel cell keeps here. The file holds the first 255, and a warning mentioning 255 and a count of
// 1 comes before the success question; mrOk answers the warning and mrNo the question.
TEST_F(GridExportTest, ExcelTellsWhichTextsItCut) {
  TfrmTemplGN &window = Window();
  TColumnEh *name = window.dbgMain->ColumnByField(QStringLiteral("NAME"));
  const QString longText = QString(300, QChar(0x0416)); // 300 times "Ж"
  name->KeyList = {QStringLiteral("Ящик"), QStringLiteral("Банка")};
  name->PickList = {longText, QStringLiteral("Банка")};
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(window.dbgMain);
  form->SetExportType(0);
  const QString file = Out.filePath(QStringLiteral("long.xls"));
  form->isFileName->SetText(file);
  Stores.User->Answers = {mrOk, mrNo};
  form->bbtnSaveClick();
  const TTable rows = readXls(Read(file));
  ASSERT_GT(rows.size(), 1);
  EXPECT_EQ(rows[1][1], longText.left(255));
  ASSERT_EQ(Stores.User->Shown.size(), 2);
  EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtWarning);
  EXPECT_TRUE(Stores.User->Shown[0].Text.contains(QStringLiteral("255")));
  EXPECT_TRUE(Stores.User->Shown[0].Text.contains(QStringLiteral(" 1 ")));
}

// A double quote is refused as a separator: one error message, no file, and the global separator
// is still ';'.
TEST_F(GridExportTest, AQuoteCannotSeparateCsvCells) {
  TfrmTemplGN &window = Window();
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(window.dbgMain);
  form->SetExportType(1);
  form->dbeSeparator->setText(QStringLiteral("\""));
  const QString file = Out.filePath(QStringLiteral("quote.csv"));
  form->isFileName->SetText(file);
  Stores.User->Answers = {mrOk};
  form->bbtnSaveClick();
  EXPECT_FALSE(QFile::exists(file));
  ASSERT_EQ(Stores.User->Shown.size(), 1);
  EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtError);
  EXPECT_EQ(Stores.User->Shown[0].Text,
            QStringLiteral("Символ «\"» не може бути роздільником записів."));
  EXPECT_EQ(DBGridEhCSVSeparator(), QLatin1Char(';'));
}

// The current directory is switched to Out, and the scope guard restores it even when an assertion
// leaves the test early. The relative name is written there, and the edit then holds the absolute
// path.
TEST_F(GridExportTest, ARelativeNameIsWrittenWhereTheProgramWorks) {
  TfrmTemplGN &window = Window();
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(window.dbgMain);
  form->SetExportType(1);
  const QString before = QDir::currentPath();
  QDir::setCurrent(Out.path());
  const auto back = qScopeGuard([&before]() { QDir::setCurrent(before); });
  form->isFileName->SetText(QStringLiteral("relative.csv"));
  Stores.User->Answers = {mrNo};
  form->bbtnSaveClick();
  const QString file = QDir(Out.path()).absoluteFilePath(QStringLiteral("relative.csv"));
  EXPECT_EQ(readCsv(Read(file), QLatin1Char(';')), kShown);
  EXPECT_EQ(form->isFileName->Text(), file) << "the user sees the full name";
  ASSERT_EQ(Stores.User->Shown.size(), 1);
  EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtInformation);
}

// DBGridEhCSVSeparator is shared by all exports. Each case sets it first, and after the export it
// must hold that value again. A non-empty edit sets the separator for that export only, while an
// empty edit uses the global one, '|' in case two. The last line restores ';' for later tests.
TEST_F(GridExportTest, CsvSeparatorFromTheWindowIsPutBackAfterwards) {
  TfrmTemplGN &window = Window();
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(window.dbgMain);
  form->SetExportType(1);
  const struct {
    const char *edit;
    QChar before;
    const char *secondLine;
  } cases[] = {
      {",", QLatin1Char(';'), "1,Ящик,12.5"},
      {"", QLatin1Char('|'), "1|Ящик|12.5"}, // an empty edit: the separator in force
      {"\t", QLatin1Char(';'), "1\tЯщик\t12.5"},
  };
  for (const auto &c : cases) {
    DBGridEhCSVSeparator() = c.before;
    form->dbeSeparator->setText(QString::fromLatin1(c.edit));
    const QString file = Out.filePath(QStringLiteral("sep.csv"));
    QFile::remove(file);
    form->isFileName->SetText(file);
    Stores.User->Answers = {mrNo};
    form->bbtnSaveClick();
    const QStringList lines = FromCp1251(Read(file)).split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 2) << c.edit;
    EXPECT_EQ(lines[1], QString::fromUtf8(c.secondLine)) << c.edit;
    EXPECT_EQ(DBGridEhCSVSeparator(), c.before) << c.edit;
  }
  DBGridEhCSVSeparator() = QLatin1Char(';');
}

TEST_F(GridExportTest, YesOpensTheFile) {
  TfrmTemplGN &window = Window();
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(window.dbgMain);
  QStringList opened;
  // Replaces the opener so that answering mrYes records the path instead of opening the file. It
  // is cleared before the checks so a failed expectation cannot leave it in place.
  SetExportFileOpener([&opened](const QString &File) {
    opened.append(File);
    return true;
  });
  const QString file = Out.filePath(QStringLiteral("open.xls"));
  form->isFileName->SetText(file);
  Stores.User->Answers = {mrYes};
  form->bbtnSaveClick();
  SetExportFileOpener(nullptr);
  EXPECT_EQ(opened, QStringList({file}));
}

// Only the selected rows go out, when two or more are selected and the box is ticked. A single
// selected row leaves the box unticked, so every row is exported, and without dgMultiSelect the
// box is hidden.
TEST_F(GridExportTest, SelectedRowsOnlyThroughTheModalWindow) {
  TfrmTemplGN &window = Window();
  TDBGridComboEh *grid = window.dbgMain;
  const struct {
    const char *what;
    bool multiSelect;
    QList<int> selected; // record numbers
    bool ticked;
    QStringList ids;
  } cases[] = {
      {"two selected rows tick the box", true, {2, 4}, true, {"2", "4"}},
      {"one selected row leaves it unticked", true, {3}, false, {"1", "2", "3", "4"}},
      {"no multi-select: box hidden, every row", false, {}, false, {"1", "2", "3", "4"}},
  };
  for (const auto &c : cases) {
    grid->SelectedRows().Clear();
    grid->Options =
        c.multiSelect ? (grid->Options | dgMultiSelect) : (grid->Options & ~dgMultiSelect);
    // Each record is selected by walking from the first record until RecNo reaches its number,
    // then marking the current row.
    for (int recNo : c.selected) {
      DataSet->First();
      while (DataSet->RecNo() < recNo)
        DataSet->Next();
      grid->SelectedRows().SetCurrentRowSelected(true);
    }
    const QString file = Out.filePath(QStringLiteral("selected.csv"));
    QFile::remove(file);
    Stores.User->Answers = {mrNo};
    bool boxShown = false, boxTicked = false, reached = false;
    // ExportGrid shows the window modally and blocks, so the checks run from a zero-delay timer
    // that fires inside the modal loop. It reads the checkbox, exports to CSV, and closes with
    // mrCancel, which ExportGrid must return.
    QTimer::singleShot(0, [&]() {
      auto *export_ = qobject_cast<TfrmExportGrid *>(QApplication::activeModalWidget());
      if (!export_)
        return;
      reached = true;
      boxShown = !export_->dbcIsExportSelectedOnly->isHidden();
      boxTicked = export_->dbcIsExportSelectedOnly->isChecked();
      export_->SetExportType(1);
      export_->isFileName->SetText(file);
      export_->bbtnSaveClick();
      export_->done(mrCancel);
    });
    // Whatever happens above, no modal loop outlives the test.
    const TModalFallback fallback(mrCancel);
    EXPECT_EQ(ExportGrid(grid), mrCancel) << c.what;
    ASSERT_TRUE(reached) << c.what;
    EXPECT_EQ(boxShown, c.multiSelect) << c.what;
    EXPECT_EQ(boxTicked, c.ticked) << c.what;
    // The title line is dropped, and each record's code is its first field before ';'.
    QStringList lines = FromCp1251(Read(file)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << c.what;
    lines.removeFirst();
    QStringList ids;
    for (const QString &line : lines)
      ids.append(line.section(QLatin1Char(';'), 0, 0));
    EXPECT_EQ(ids, c.ids) << c.what;
  }
}

// An Excel sheet holds the titles and 16,383 records: that many are written and read back;
// more are refused with a message before any file is made (the row number would wrap round).
TEST_F(GridExportTest, ExcelRefusesMoreRecordsThanTheSheetHolds) {
  // A sheet holds the titles plus 16383 records, so 16384 rows are written. The cases sit at the
  // limit, one past it, and far past it.
  const struct {
    int records;
    bool written;
  } cases[] = {{16383, true}, {16384, false}, {70000, false}};
  for (const auto &c : cases) {
    // The table is emptied and refilled with records whose code and sum are both g and whose name
    // is "r" followed by g. The form is then dropped and the dataset closed, so OpenForm reads the
    // new records.
    Exec(*Session, QStringLiteral("truncate %1").arg(Table));
    Exec(*Session, QStringLiteral("insert into %1 select g, 'r' || g, g from generate_series(1, "
                                  "%2) g")
                       .arg(Table)
                       .arg(c.records));
    Session->Commit();
    Form.reset();
    DataSet->Close();
    TfrmTemplGN &window = OpenForm();
    ASSERT_EQ(DataSet->RecordCount(), c.records);
    auto form = TfrmAnyForm::Create<TfrmExportGrid>(window.dbgMain);
    form->SetExportType(0);
    const QString file = Out.filePath(QStringLiteral("many.xls"));
    QFile::remove(file);
    form->isFileName->SetText(file);
    Stores.User->Shown.clear();
    Stores.User->Answers = {mrNo};
    form->bbtnSaveClick();
    ASSERT_EQ(Stores.User->Shown.size(), 1) << c.records;
    if (c.written) {
      const TTable rows = readXls(Read(file));
      ASSERT_EQ(rows.size(), c.records + 1) << c.records;
      EXPECT_EQ(rows[0], QStringList({"Код", "Назва", "Сума"}));
      // The last record is 16383, with its code and sum read back as numbers.
      EXPECT_EQ(rows.back(), QStringList({"#16383", "r16383", "#16383"}));
      EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtInformation);
    } else {
      EXPECT_FALSE(QFile::exists(file)) << c.records;
      EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtError) << c.records;
      EXPECT_EQ(Stores.User->Shown[0].Text,
                QStringLiteral("Файл цього формату вміщує не більше 16383 записів, а до експорту "
                               "їх %1. Дані не збережено: виберіть менше записів або інший "
                               "формат.")
                    .arg(c.records));
    }
  }
}
