// Exporting real records through the export window: the bytes of each format (titles, Cyrillic
// texts in the format's encoding, quoting, numbers, hidden columns left out), the CSV separator
// taken from the window and put back, the question to open the file, and exporting only the
// selected rows through the modal window.
#include "platform/CodePage.h"
#include "shared/form/fExportGrid.h"
#include "shared/form/isDirectoryEdit.h"
#include "shared/grid/DBGridEhImpExp.h"
#include "support/GridDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QtEndian>
#include <cstring>

namespace {

class GridExportTest : public TGridDbTest {
protected:
  GridExportTest() : TGridDbTest("gridtests_export") {}

  TfrmTemplGN &Window() {
    TfrmTemplGN &form = OpenForm();
    form.dbgMain->AddColumn(QStringLiteral("NAME"), QStringLiteral("Прихований"))->Visible = false;
    return form;
  }

  QByteArray Read(const QString &FileName) {
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir Out;
};

QByteArray word(quint16 Value) {
  char b[2];
  qToLittleEndian(Value, b);
  return QByteArray(b, 2);
}

QByteArray biff(quint16 Id, const QByteArray &Body) {
  return word(Id) + word(quint16(Body.size())) + Body;
}

QByteArray xlsNumber(int Row, int Column, double Value) {
  char bytes[8];
  std::memcpy(bytes, &Value, 8);
  return biff(0x0003, word(quint16(Row)) + word(quint16(Column)) + QByteArray(3, '\0') +
                          QByteArray(bytes, 8));
}

QByteArray xlsLabel(int Row, int Column, const QString &Text) {
  const QByteArray text = ToCp1251(Text);
  return biff(0x0004, word(quint16(Row)) + word(quint16(Column)) + QByteArray(3, '\0') +
                          char(text.size()) + text);
}

} // namespace

TEST_F(GridExportTest, EachFormatWritesTheVisibleColumnsOfEveryRecord) {
  TfrmTemplGN &window = Window();
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(window.dbgMain);
  const QByteArray csv =
      ToCp1251(QStringLiteral("Код;Назва;Сума\r\n1;Ящик;12.5\r\n2;\"a;b\"\"c\";\r\n3;;7\r\n"
                              "4;Банка;-3.25\r\n"));
  const struct {
    int format;
    std::function<void(const QByteArray &)> check;
  } cases[] = {
      {1, [&](const QByteArray &Data) { EXPECT_EQ(Data, csv); }},
      {3,
       [](const QByteArray &Data) {
         const QString html = QString::fromUtf8(Data);
         EXPECT_TRUE(
             html.contains(QStringLiteral("<tr><th>Код</th><th>Назва</th><th>Сума</th></tr>")))
             << Data.constData();
         EXPECT_TRUE(html.contains(QStringLiteral("<tr><td align=\"right\">1</td><td>Ящик</td>"
                                                  "<td align=\"right\">12.5</td></tr>")))
             << Data.constData();
         EXPECT_TRUE(html.contains(QStringLiteral("<td>a;b&quot;c</td>"))) << Data.constData();
         EXPECT_FALSE(html.contains(QStringLiteral("Прихований")));
         EXPECT_TRUE(html.trimmed().endsWith(QStringLiteral("</html>")));
       }},
      {2,
       [](const QByteArray &Data) {
         EXPECT_TRUE(Data.startsWith("{\\rtf1\\ansi\\ansicpg1251")) << Data.constData();
         // Titles in bold, letters as Unicode escapes (К о д).
         EXPECT_TRUE(Data.contains("\\pard\\intbl\\b \\u1050?\\u1086?\\u1076?\\b0\\cell"))
             << Data.constData();
         EXPECT_TRUE(Data.contains("\\pard\\intbl \\u1071?\\u1097?\\u1080?\\u1082?\\cell"))
             << Data.constData();
         EXPECT_EQ(Data.count("\\row"), 5);
         EXPECT_TRUE(Data.endsWith("}\r\n"));
       }},
      {0,
       [](const QByteArray &Data) {
         EXPECT_TRUE(
             Data.startsWith(biff(0x0009, word(2) + word(0x10)) + biff(0x0042, word(1251))));
         EXPECT_TRUE(Data.endsWith(biff(0x000A, QByteArray())));
         EXPECT_TRUE(Data.contains(xlsLabel(0, 0, QStringLiteral("Код"))));
         EXPECT_TRUE(Data.contains(xlsLabel(1, 1, QStringLiteral("Ящик"))));
         EXPECT_TRUE(Data.contains(xlsNumber(1, 2, 12.5)));
         EXPECT_TRUE(Data.contains(xlsNumber(4, 2, -3.25)));
         EXPECT_TRUE(Data.contains(xlsLabel(2, 2, QString()))); // an empty number cell
         EXPECT_FALSE(Data.contains(xlsLabel(0, 3, QStringLiteral("Прихований"))));
       }},
  };
  for (const auto &c : cases) {
    form->SetExportType(c.format);
    const QString file =
        Out.filePath(QStringLiteral("rows.") + TfrmExportGrid::FormatExtension(c.format));
    form->isFileName->SetText(file);
    Stores.User->Shown.clear();
    Stores.User->Answers = {mrNo};
    form->bbtnSaveClick();
    c.check(Read(file));
    ASSERT_EQ(Stores.User->Shown.size(), 1) << c.format;
    EXPECT_EQ(Stores.User->Shown[0].Text,
              QStringLiteral("Дані успішно збережені в файл:\r\n%1\r\nВідкрити файл?").arg(file));
  }
}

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
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, []() {
      if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        modal->done(mrCancel);
    });
    fallback.start(5000);
    EXPECT_EQ(ExportGrid(grid), mrCancel) << c.what;
    ASSERT_TRUE(reached) << c.what;
    EXPECT_EQ(boxShown, c.multiSelect) << c.what;
    EXPECT_EQ(boxTicked, c.ticked) << c.what;
    QStringList lines = FromCp1251(Read(file)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << c.what;
    lines.removeFirst();
    QStringList ids;
    for (const QString &line : lines)
      ids.append(line.section(QLatin1Char(';'), 0, 0));
    EXPECT_EQ(ids, c.ids) << c.what;
  }
}
