// Values as upgrade scripts leave them, in a template grid window of a program on Kyiv time
// over a session in UTC: a moment, a wall-clock time the spring change skips, infinity, a date
// before Christ, an empty text, numbers beyond a double, a mixed-case column. Each is shown as
// stored, opened in the cell editor as stored, exported as stored, and a row edited through
// the window keeps every value the user did not change, as psql reads the table afterwards.
#include "CaseName.h"
#include "ScopedEnv.h"
#include "platform/Application.h"
#include "shared/form/fExportGrid.h"
#include "shared/form/isDirectoryEdit.h"
#include "support/ExportReaders.h"
#include "support/GridDb.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <optional>

namespace {

const char *const kTable = "gridtests_stored";

// The program's zone for one test: set, and taken back afterwards.
class TKyivTime {
public:
  TKyivTime() {
    FTz.emplace("TZ", QByteArray("Europe/Kyiv"));
    tzset();
  }
  ~TKyivTime() {
    FTz.reset();
    tzset();
  }

private:
  std::optional<ScopedEnv> FTz;
};

// Rows without a key, as a script may leave a table:
//   n=1: an empty extra text, a summer moment, the wall clock 03:30 of the spring change,
//        20 digits, 38 digits;
//   n=2: infinity as moment and wall clock, a fraction of ten places;
//   n=3: a date before Christ, 38 digits with 17 significant ones.
class StoredValuesTest : public TGridDbTest {
protected:
  StoredValuesTest() : TGridDbTest(kTable) {}

  void SetUp() override {
    TGridDbTest::SetUp();
    if (!Session)
      return;
    Exec(*Session, QStringLiteral("alter session set time_zone = 'UTC'"));
    Exec(*Session, QStringLiteral("drop table %1").arg(Table));
    Exec(*Session,
         QStringLiteral("create table %1 (n integer, note varchar(30), extra varchar(30) default "
                        "'', moment timestamptz, wall timestamp, big numeric(20,0), fine "
                        "numeric(38,10), \"MixedCase\" varchar(10))")
             .arg(Table));
    Exec(*Session,
         QStringLiteral(
             "insert into %1 values (1, 'перший', '', '2024-07-01 04:08:00+00', '2024-03-31 "
             "03:30:00', 12345678901234567890, 1234567890123456789012345678.9876543210, 'Aa'), "
             "(2, 'другий', 'x', 'infinity', 'infinity', -98765432109876543210, 0.0000000001, "
             "'Bb'), (3, 'третій', 'y', '2024-01-15 10:00:00.123456+00', '0044-03-15 12:00:00 "
             "BC', 7, 1234567.1234567891, 'Cc')")
             .arg(Table));
    Session->Commit();
    DataSet->SetSQL(QStringLiteral("select t.n, t.note, t.extra, t.moment, t.wall, t.big, "
                                   "t.fine, t.\"MixedCase\", t.ctid::text as rowid from %1 t "
                                   "order by t.n")
                        .arg(Table));
  }

  TfrmTemplGN &Window() {
    auto form = TfrmAnyForm::Create<TfrmTemplGN>();
    TfrmTemplGN &ref = *form;
    Form = std::move(form);
    ref.SetDataSet(DataSet.get());
    for (const char *field : kFields)
      ref.dbgMain->AddColumn(QString::fromLatin1(field), QString::fromLatin1(field), 90);
    DataSet->Open();
    ref.show();
    ref.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&ref));
    return ref;
  }

  int Column(TfrmTemplGN &Form, const char *Field) {
    return Form.dbgMain->ColumnByField(QString::fromLatin1(Field))->Index();
  }

  // Types Text over the cell of record N in Field and posts the record with Enter.
  void TypeOver(TfrmTemplGN &Form, int N, const char *Field, const QString &Text) {
    TDBGridComboEh *grid = Form.dbgMain;
    grid->GotoRow(N - 1);
    grid->SetSelectedIndex(Column(Form, Field));
    grid->setFocus();
    TDBGridInplaceEdit2 *editor = grid->ShowEditor();
    ASSERT_NE(editor, nullptr) << Field;
    editor->selectAll();
    // Typed key by key as a keyboard of any layout sends them (Cyrillic letters too).
    for (QChar c : Text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(editor, &press);
    }
    QTest::keyClick(editor, Qt::Key_Return);
  }

  static constexpr const char *kFields[] = {"N",    "NOTE", "EXTRA", "MOMENT",
                                            "WALL", "BIG",  "FINE",  "MIXEDCASE"};
  TKyivTime Kyiv;
};

// The texts a user reads in the window, record by record, for the columns of kShown.
const char *const kShownFields[] = {"EXTRA", "MOMENT", "WALL", "BIG", "FINE", "MIXEDCASE"};
const QList<QStringList> kShown = {
    {"", "01.07.2024 07:08:00", "31.03.2024 03:30:00", "12345678901234567890",
     "1234567890123456789012345678.9876543210", "Aa"},
    {"x", "infinity", "infinity", "-98765432109876543210", "0.0000000001", "Bb"},
    {"y", "15.01.2024 12:00:00.123456", "0044-03-15 12:00:00 BC", "7", "1234567.1234567891", "Cc"},
};

} // namespace

TEST_F(StoredValuesTest, EveryValueIsShownAndOpenedInTheEditorAsStored) {
  TfrmTemplGN &form = Window();
  TDBGridComboEh *grid = form.dbgMain;
  ASSERT_EQ(grid->RecordCount(), 3) << "the window opens over every row";
  for (int r = 0; r < kShown.size(); ++r)
    for (int c = 0; c < kShown[r].size(); ++c) {
      const int column = Column(form, kShownFields[c]);
      EXPECT_EQ(grid->CellText(r, column), kShown[r][c])
          << "record " << r + 1 << " " << kShownFields[c];
      grid->GotoRow(r);
      grid->SetSelectedIndex(column);
      TDBGridInplaceEdit2 *editor = grid->ShowEditor();
      ASSERT_NE(editor, nullptr);
      EXPECT_EQ(editor->text(), kShown[r][c])
          << "the editor of record " << r + 1 << " " << kShownFields[c];
      grid->HideEditor(false);
    }
  EXPECT_EQ(DataSet->State(), dsBrowse) << "opening and leaving editors changes nothing";
}

namespace {

struct TEditCase {
  const char *What;
  int N;
  const char *Field;
  const char *Typed;
  const char *Row; // psql's reading of the record afterwards
};

void PrintTo(const TEditCase &Case, std::ostream *Out) { *Out << Case.What; }

// The record as psql reads it: every column, a moment in UTC.
const char *const kRowSql =
    "select n, note, extra = '', extra is null, moment at time zone 'UTC', wall, big, fine, "
    "\"MixedCase\" from gridtests_stored where n = %1";

class StoredValuesEdit : public StoredValuesTest,
                         public ::testing::WithParamInterface<TEditCase> {};

} // namespace

TEST_P(StoredValuesEdit, OnlyWhatTheUserTypedChanges) {
  const TEditCase &c = GetParam();
  TfrmTemplGN &form = Window();
  TCaughtErrors errors;
  QString typed = QString::fromUtf8(c.Typed);
  if (QString::fromLatin1(c.Field) == u"FINE") // a number is typed with the user's separator
    typed.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
  TypeOver(form, c.N, c.Field, typed);
  EXPECT_EQ(errors.Messages, QStringList()) << "saved without a word";
  EXPECT_EQ(DataSet->State(), dsBrowse);
  EXPECT_EQ(Psql(QString::fromLatin1(kRowSql).arg(c.N)), QString::fromUtf8(c.Row));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredValuesEdit,
    ::testing::Values(
        TEditCase{"only the year of a moment changed, on Kyiv time", 1, "MOMENT",
                  "01.07.2023 07:08:00",
                  "1|перший|t|f|2023-07-01 04:08:00|2024-03-31 03:30:00|12345678901234567890|"
                  "1234567890123456789012345678.9876543210|Aa"},
        TEditCase{"a moment typed in winter is Kyiv's winter time", 1, "MOMENT",
                  "15.01.2025 10:00:00",
                  "1|перший|t|f|2025-01-15 08:00:00|2024-03-31 03:30:00|12345678901234567890|"
                  "1234567890123456789012345678.9876543210|Aa"},
        TEditCase{"a row holding an empty text saved, the text kept empty", 1, "NOTE", "змінений",
                  "1|змінений|t|f|2024-07-01 04:08:00|2024-03-31 03:30:00|12345678901234567890|"
                  "1234567890123456789012345678.9876543210|Aa"},
        TEditCase{"a wall clock the spring change skips edited", 1, "WALL", "31.03.2024 03:45:00",
                  "1|перший|t|f|2024-07-01 04:08:00|2024-03-31 03:45:00|12345678901234567890|"
                  "1234567890123456789012345678.9876543210|Aa"},
        TEditCase{"a mixed-case column edited", 1, "MIXEDCASE", "Zz",
                  "1|перший|t|f|2024-07-01 04:08:00|2024-03-31 03:30:00|12345678901234567890|"
                  "1234567890123456789012345678.9876543210|Zz"},
        TEditCase{"a row of infinities and ten decimal places edited elsewhere", 2, "NOTE", "інший",
                  "2|інший|f|f|infinity|infinity|-98765432109876543210|0.0000000001|Bb"},
        TEditCase{"a row with microseconds and a date before Christ edited elsewhere", 3, "NOTE",
                  "інший",
                  "3|інший|f|f|2024-01-15 10:00:00.123456|0044-03-15 12:00:00 BC|7|"
                  "1234567.1234567891|Cc"},
        TEditCase{"seventeen significant digits typed", 3, "FINE", "7654321.9876543219",
                  "3|третій|f|f|2024-01-15 10:00:00.123456|0044-03-15 12:00:00 BC|7|"
                  "7654321.9876543219|Cc"},
        TEditCase{"infinity typed over a wall clock", 1, "WALL", "infinity",
                  "1|перший|t|f|2024-07-01 04:08:00|infinity|12345678901234567890|"
                  "1234567890123456789012345678.9876543210|Aa"}),
    CaseTitle());

// Every export holds the numbers and times as the window shows them, read back by a reader of
// its format; Excel keeps a number a double would round as its text.
TEST_F(StoredValuesTest, EachExportHoldsTheValuesAsStored) {
  TfrmTemplGN &window = Window();
  TDBGridComboEh *grid = window.dbgMain;
  for (int c = 0; c < grid->ColumnCount(); ++c)
    grid->Columns(c)->Visible =
        QStringList({"N", "BIG", "FINE", "MOMENT", "WALL"}).contains(grid->Columns(c)->FieldName);
  grid->RecreateWnd();
  const QList<QStringList> shown = {
      {"N", "MOMENT", "WALL", "BIG", "FINE"},
      {"1", "01.07.2024 07:08:00", "31.03.2024 03:30:00", "12345678901234567890",
       "1234567890123456789012345678.9876543210"},
      {"2", "infinity", "infinity", "-98765432109876543210", "0.0000000001"},
      {"3", "15.01.2024 12:00:00.123456", "0044-03-15 12:00:00 BC", "7", "1234567.1234567891"}};
  // Excel: the numbers a double holds digit for digit as numbers, the others as texts.
  QList<QStringList> xls = shown;
  for (int r = 1; r < xls.size(); ++r)
    xls[r][0] = QStringLiteral("#") + xls[r][0];
  xls[3][3] = QStringLiteral("#7");
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(grid);
  QTemporaryDir out;
  const struct {
    const char *what;
    int format;
    std::function<QList<QStringList>(const QByteArray &)> read;
    QList<QStringList> expected;
  } cases[] = {
      {"CSV", 1, [](const QByteArray &D) { return readCsv(D, QLatin1Char(';')); }, shown},
      {"HTML", 3, readHtml, shown},
      {"Excel", 0, readXls, xls},
  };
  for (const auto &c : cases) {
    form->SetExportType(c.format);
    const QString file =
        out.filePath(QStringLiteral("stored.") + TfrmExportGrid::FormatExtension(c.format));
    form->isFileName->SetText(file);
    Stores.User->Answers = {mrNo};
    form->bbtnSaveClick();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << c.what;
    EXPECT_EQ(c.read(written.readAll()), c.expected) << c.what;
  }
}

// Before 1924 Kyiv kept its local mean time, 2:02:04 ahead of UTC, and the session in Kyiv's
// zone writes moments with that offset to the second. A moment is shown, kept when another
// column is saved, and typed to the second; after the program's zone changes under the open
// window, the row is still found and the moment shown in the new zone.
TEST_F(StoredValuesTest, AMomentWithASecondsOffsetRoundTrips) {
  Exec(*Session, QStringLiteral("alter session set time_zone = 'Europe/Kyiv'"));
  Exec(*Session,
       QStringLiteral("update %1 set moment = '1920-01-01 10:00:00+00' where n = 1").arg(Table));
  Session->Commit();
  TfrmTemplGN &form = Window();
  const QString momentSql =
      QStringLiteral("select note, moment at time zone 'UTC' from %1 where n = 1").arg(Table);
  EXPECT_EQ(form.dbgMain->CellText(0, Column(form, "MOMENT")),
            QStringLiteral("01.01.1920 12:02:04"));
  TCaughtErrors errors;
  TypeOver(form, 1, "NOTE", QStringLiteral("змінений"));
  EXPECT_EQ(errors.Messages, QStringList()) << "the row is found as read";
  EXPECT_EQ(Psql(momentSql), QStringLiteral("змінений|1920-01-01 10:00:00"));
  TypeOver(form, 1, "MOMENT", QStringLiteral("01.01.1920 12:00:00"));
  EXPECT_EQ(errors.Messages, QStringList()) << "the typed moment is saved";
  EXPECT_EQ(Psql(momentSql), QStringLiteral("змінений|1920-01-01 09:57:56"));

  qputenv("TZ", "UTC"); // the fixture puts the zone back when the test ends
  tzset();
  EXPECT_EQ(form.dbgMain->CellText(0, Column(form, "MOMENT")),
            QStringLiteral("01.01.1920 09:57:56"));
  TypeOver(form, 1, "NOTE", QStringLiteral("втретє"));
  EXPECT_EQ(errors.Messages, QStringList()) << "a change of the program's zone refuses nothing";
  EXPECT_EQ(Psql(momentSql), QStringLiteral("втретє|1920-01-01 09:57:56"));
}
