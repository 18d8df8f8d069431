// The system's grid over real records: the numeric input rules and the key filter of its cell
// editor (asked directly and by typing), and the advanced cell selection made with the mouse.
#include "CaseName.h"
#include "support/GridDb.h"

#include <QApplication>
#include <QLocale>
#include <QTest>

namespace {

class CellEditorTest : public TGridDbTest {
protected:
  CellEditorTest() : TGridDbTest("gridtests_editor") {}

  void Select(TDBGridComboEh *Grid, const char *Field) {
    Grid->SetSelectedIndex(Grid->ColumnByField(QString::fromLatin1(Field))->Index());
  }
};

using TCellSet = QSet<QPair<int, QString>>;

TCellSet cellsOf(TDBGridComboEh *Grid) {
  TCellSet cells;
  for (const auto &c : Grid->SelectionAdv().Cells)
    cells.insert({c.Column, c.Key});
  return cells;
}

} // namespace

TEST_F(CellEditorTest, NumericInputRules) {
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  const QChar sep = QLocale::system().decimalPoint().at(0);
  const QString s(sep);
  const struct {
    const char *field;
    QChar key;
    QString text;
    int caret;
    bool accepted;
  } cases[] = {
      {"AMOUNT", QLatin1Char('-'), "", 0, true},
      {"AMOUNT", QLatin1Char('-'), "5", 0, true},
      {"AMOUNT", QLatin1Char('-'), "5", 1, false},  // not after a digit
      {"AMOUNT", QLatin1Char('-'), "-5", 0, false}, // only one
      {"AMOUNT", sep, "", 0, false},                // not first
      {"AMOUNT", sep, "5", 1, true},
      {"AMOUNT", sep, "5" + s + "2", 3, false}, // only one
      {"AMOUNT", QLatin1Char('7'), "-", 1, true},
      {"ID", QLatin1Char('-'), "5", 1, false},
      {"NAME", QLatin1Char('-'), "a", 1, true}, // texts take anything
      {"NAME", sep, "", 0, true},
  };
  for (const auto &c : cases) {
    Select(grid, c.field);
    EXPECT_EQ(grid->AcceptNumericChar(c.key, c.text, c.caret), c.accepted)
        << c.field << " " << QString(c.key).toStdString() << " after '" << c.text.toStdString()
        << "' at " << c.caret;
  }
  // A numeric column with a key list follows the list, not the number rules.
  Select(grid, "AMOUNT");
  grid->ColumnByField(QStringLiteral("AMOUNT"))->KeyList = QStringList({"1", "2"});
  EXPECT_TRUE(grid->AcceptNumericChar(QLatin1Char('-'), QStringLiteral("5"), 1));
  grid->ColumnByField(QStringLiteral("AMOUNT"))->KeyList.clear();
  DataSet->Close();
  EXPECT_TRUE(grid->AcceptNumericChar(QLatin1Char('-'), QStringLiteral("5"), 1));
}

TEST_F(CellEditorTest, TypingANumberDropsTheCharactersTheRulesRefuse) {
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  form.show();
  Select(grid, "AMOUNT");
  TDBGridInplaceEdit2 *editor = grid->ShowEditor();
  ASSERT_NE(editor, nullptr);
  editor->clear();
  const QChar sep = QLocale::system().decimalPoint().at(0);
  QTest::keyClicks(editor, QStringLiteral("-5-") + sep + QStringLiteral("2") + sep);
  EXPECT_EQ(editor->text(), QStringLiteral("-5") + sep + QStringLiteral("2"));
  editor->clear();
  QTest::keyClicks(editor, QString(sep) + QStringLiteral("1"));
  EXPECT_EQ(editor->text(), QStringLiteral("1"));
}

TEST_F(CellEditorTest, KeyFilterAndTheDropDownAnswer) {
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  QStringList asked;
  const auto lettersOnly = [&asked](TColumnEh *Column, QChar Key, bool &Accept) {
    asked.append(Column->FieldName + QLatin1Char(':') + Key);
    Accept = Key.isLetter();
  };
  const auto noListForName = [](const QString &Field, const QVariant &, bool &Accept) {
    Accept = Field != QStringLiteral("NAME");
  };
  const struct {
    const char *what;
    bool filter, canShow;
    const char *field;
    QChar key;
    bool accepted;
    const char *asked;
  } cases[] = {
      {"no filter", false, false, "ID", QLatin1Char('1'), true, ""},
      {"filter without a drop-down answer: refused", true, false, "NAME", QLatin1Char('x'), false,
       ""},
      {"filter, a column whose list may show: refused", true, true, "ID", QLatin1Char('x'), false,
       ""},
      {"filter asked: letter", true, true, "NAME", QLatin1Char('x'), true, "NAME:x"},
      {"filter asked: digit", true, true, "NAME", QLatin1Char('1'), false, "NAME:1"},
  };
  for (const auto &c : cases) {
    grid->OnKeyColumnFilter = c.filter ? TKeyColumnFilter(lettersOnly) : TKeyColumnFilter();
    grid->OnCanShowComboBox = c.canShow ? TCanShowComboBox(noListForName) : TCanShowComboBox();
    Select(grid, c.field);
    asked.clear();
    EXPECT_EQ(grid->AcceptChar(c.key, false), c.accepted) << c.what;
    EXPECT_EQ(asked.join(QLatin1Char(',')), QString::fromLatin1(c.asked)) << c.what;
  }
  // Control characters other than Backspace pass the editor unfiltered.
  grid->OnKeyColumnFilter = lettersOnly;
  grid->OnCanShowComboBox = TCanShowComboBox();
  EXPECT_TRUE(grid->AcceptChar(QChar(13), true));
  EXPECT_FALSE(grid->AcceptChar(QChar(13), false));

  // Typed into the editor of a column that is asked: digits are dropped, Backspace works.
  grid->OnCanShowComboBox = noListForName;
  form.show();
  Select(grid, "NAME");
  TDBGridInplaceEdit2 *editor = grid->ShowEditor();
  ASSERT_NE(editor, nullptr);
  editor->clear();
  QTest::keyClicks(editor, QStringLiteral("ab1c"));
  EXPECT_EQ(editor->text(), QStringLiteral("abc"));
  QTest::keyClick(editor, Qt::Key_Backspace);
  EXPECT_EQ(editor->text(), QStringLiteral("ab"));
  // The same typing on the grid itself: a refused first character opens no editor, an
  // accepted one opens it with that character.
  grid->HideEditor(false);
  Select(grid, "ID");
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_7);
  EXPECT_TRUE(editor->isHidden());
  Select(grid, "NAME");
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_X, Qt::NoModifier);
  EXPECT_FALSE(editor->isHidden());
  EXPECT_EQ(editor->text().toLower(), QStringLiteral("x"));
}

TEST_F(CellEditorTest, AdvancedSelectionWithTheMouse) {
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  grid->SetIsSelectionAdv(true);
  EXPECT_TRUE(grid->IsSelectionAdv());
  form.resize(640, 474);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QStringList keys = grid->RecordBookmarks();
  ASSERT_EQ(keys.size(), 4);
  const auto at = [grid](int Row, int Column) {
    return grid->visualRect(grid->model()->index(Row, Column)).center();
  };
  QWidget *view = grid->viewport();
  const struct {
    const char *what;
    std::function<void()> gesture;
    TCellSet expected;
  } steps[] = {
      {"Ctrl+click picks a cell",
       [&] { QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(0, 1)); },
       {{1, keys[0]}}},
      {"Ctrl+click adds another",
       [&] { QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(2, 0)); },
       {{1, keys[0]}, {0, keys[2]}}},
      {"Ctrl+click on a picked cell unpicks it",
       [&] { QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(0, 1)); },
       {{0, keys[2]}}},
      {"Ctrl+drag adds the rectangle",
       [&] {
         QTest::mousePress(view, Qt::LeftButton, Qt::ControlModifier, at(1, 1));
         QTest::mouseRelease(view, Qt::LeftButton, Qt::ControlModifier, at(2, 2));
       },
       {{0, keys[2]}, {1, keys[1]}, {2, keys[1]}, {1, keys[2]}, {2, keys[2]}}},
      {"a plain click clears", [&] { QTest::mouseClick(view, Qt::LeftButton, {}, at(3, 0)); }, {}},
  };
  for (const auto &s : steps) {
    s.gesture();
    EXPECT_EQ(cellsOf(grid), s.expected) << s.what;
    EXPECT_EQ(grid->SelectionAdv().Cells.size(), s.expected.size()) << s.what << ": no duplicates";
  }
  // A picked cell is drawn in a tint of its own; its neighbour in the row is not.
  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(1, 2));
  const QVariant picked = grid->model()->index(1, 2).data(Qt::BackgroundRole);
  const QVariant plain = grid->model()->index(1, 0).data(Qt::BackgroundRole);
  EXPECT_NE(picked.value<QColor>(), plain.value<QColor>());

  // Without rectangle selection the advanced selection is off and clicks pick nothing.
  grid->SelectionAdv().Clear();
  grid->AllowedSelections &= ~gstRectangle;
  EXPECT_FALSE(grid->IsSelectionAdv());
  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(0, 0));
  EXPECT_TRUE(grid->SelectionAdv().Cells.isEmpty());
}

namespace {

class EditorRoundTripTest : public TGridDbTest {
protected:
  EditorRoundTripTest() : TGridDbTest("gridtests_roundtrip") {}

  // The window over every column of the table, with a column for each of Fields besides the
  // usual ones.
  TDBGridComboEh *ShownWith(std::initializer_list<const char *> Fields) {
    DataSet->SetSQL(
        QStringLiteral("select t.*, t.ctid::text as rowid from %1 t :order_by").arg(Table));
    DataSet->SetVariable(QStringLiteral("order_by"), QStringLiteral(" ORDER BY ID"));
    TDBGridComboEh *grid = Shown().dbgMain;
    for (const char *field : Fields)
      grid->AddColumn(QString::fromLatin1(field), QString::fromLatin1(field), 160);
    grid->RecreateWnd();
    return grid;
  }

  // Opens the editor on the first record's cell of Field with F2, as the user does.
  TDBGridInplaceEdit2 *EditFirst(TDBGridComboEh *Grid, const char *Field) {
    DataSet->First();
    Grid->SetSelectedIndex(Grid->ColumnByField(QString::fromLatin1(Field))->Index());
    Grid->setFocus();
    QTest::keyClick(Grid, Qt::Key_F2);
    return Grid->InplaceEditor();
  }
};

} // namespace

// F2 and Enter on a cell write nothing back: a text longer than a line edit holds by default,
// bytes and a timestamp with milliseconds and microseconds stay as they are, read by a second
// session; an edit of the long text keeps all of it.
TEST_F(EditorRoundTripTest, OpeningAndLeavingTheEditorChangesNothing) {
  Exec(*Session, QStringLiteral("alter table %1 add memo text, add bin bytea, add made "
                                "timestamp(6)")
                     .arg(Table));
  Exec(*Session, QStringLiteral("update %1 set memo = repeat('ю', 100000), bin = "
                                "'\\x00fffe41c3', made = '2024-05-06 07:08:09.123456' where id = 1")
                     .arg(Table));
  Session->Commit();
  TDBGridComboEh *grid = ShownWith({"MEMO", "BIN", "MADE"});
  auto other = OpenClassSession();
  const QString row = QStringLiteral("select length(memo) || ':' || md5(memo) || ':' || "
                                     "encode(bin, 'hex') || ':' || made::text from %1 where id = 1")
                          .arg(Table);
  const QString before = Scalar(*other, row).toString();
  ASSERT_TRUE(before.endsWith(QStringLiteral(":00fffe41c3:2024-05-06 07:08:09.123456")));

  for (const char *field : {"MEMO", "BIN", "MADE"}) {
    DataSet->First();
    grid->SetSelectedIndex(grid->ColumnByField(QString::fromLatin1(field))->Index());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(DataSet->State(), dsBrowse) << field;
    EXPECT_EQ(Scalar(*other, row).toString(), before) << field;
  }

  // One letter added at the end of the long text: the whole text and the letter are stored.
  TDBGridInplaceEdit2 *editor = EditFirst(grid, "MEMO");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClick(editor, Qt::Key_Z);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Scalar(*other, QStringLiteral("select length(memo) || ':' || (memo = repeat('ю', "
                                          "100000) || 'z')::text from %1 where id = 1")
                               .arg(Table))
                .toString(),
            QStringLiteral("100001:true"));
}

// A timestamp typed into its cell is stored as typed, to the fraction of a second, and read so
// by psql; the editor opens on the value with its milliseconds, so that an edit of another part
// keeps them.
TEST_F(EditorRoundTripTest, ATypedTimestampIsStoredAsTyped) {
  Exec(*Session, QStringLiteral("alter table %1 add made timestamp(6)").arg(Table));
  Exec(*Session,
       QStringLiteral("update %1 set made = '2024-05-06 07:08:09.123' where id = 1").arg(Table));
  Session->Commit();
  TDBGridComboEh *grid = ShownWith({"MADE"});
  const QString stored = QStringLiteral("select made::text from %1 where id = 1").arg(Table);
  const struct {
    const char *what;
    const char *typed;
    const char *stored;
  } cases[] = {
      {"whole seconds", "07.06.2025 10:11:12", "2025-06-07 10:11:12"},
      {"microseconds", "07.06.2025 10:11:12.654321", "2025-06-07 10:11:12.654321"},
      {"a tenth of a second", "07.06.2025 10:11:12.5", "2025-06-07 10:11:12.5"},
      {"written the server's way", "2025-06-07 10:11:12.000007", "2025-06-07 10:11:12.000007"},
      {"a date alone", "07.06.2025", "2025-06-07 00:00:00"},
  };
  for (const auto &c : cases) {
    TDBGridInplaceEdit2 *editor = EditFirst(grid, "MADE");
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromLatin1(c.typed));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(DataSet->State(), dsBrowse) << c.what;
    EXPECT_EQ(Psql(stored), QString::fromLatin1(c.stored)) << c.what;
  }

  // Milliseconds read from the table are shown in the editor; changing the minutes keeps them.
  Exec(*Session,
       QStringLiteral("update %1 set made = '2024-05-06 07:08:09.123' where id = 1").arg(Table));
  Session->Commit();
  DataSet->Close();
  DataSet->Open();
  TDBGridInplaceEdit2 *editor = EditFirst(grid, "MADE");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), QStringLiteral("06.05.2024 07:08:09.123"));
  editor->setCursorPosition(15); // behind "07:0"
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClick(editor, Qt::Key_5);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Psql(stored), QStringLiteral("2024-05-06 07:58:09.123"));
}

namespace {

struct TMinusCase {
  const char *What;
  QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> Selecting; // pressed after F2
  const char *Stored;                                         // psql's amount afterwards
};

void PrintTo(const TMinusCase &Case, std::ostream *Out) { *Out << Case.What; }

class MinusOverASelection : public CellEditorTest,
                            public ::testing::WithParamInterface<TMinusCase> {};

} // namespace

// F2 opens the editor on record 1's amount (12.50), the keys select, "-7" and Enter are typed.
TEST_P(MinusOverASelection, IsKeptWhereTheSelectionStartsTheText) {
  const TMinusCase &c = GetParam();
  TfrmTemplGN &form = Shown();
  TDBGridComboEh *grid = form.dbgMain;
  grid->GotoRow(0);
  Select(grid, "AMOUNT");
  grid->setFocus();
  TCaughtErrors errors;
  QTest::keyClick(grid, Qt::Key_F2);
  QWidget *editor = grid->InplaceEditor();
  ASSERT_TRUE(editor && editor->isVisible());
  for (const auto &[key, modifiers] : c.Selecting)
    QTest::keyClick(editor, key, modifiers);
  QTest::keyClicks(editor, QStringLiteral("-7"));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(errors.Messages, QStringList());
  EXPECT_EQ(Psql(QStringLiteral("select amount from %1 where id = 1").arg(Table)),
            QString::fromLatin1(c.Stored));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MinusOverASelection,
    ::testing::Values(
        TMinusCase{"Ctrl+A selects the whole text", {{Qt::Key_A, Qt::ControlModifier}}, "-7.00"},
        TMinusCase{
            "Home then Shift+End", {{Qt::Key_Home, {}}, {Qt::Key_End, Qt::ShiftModifier}}, "-7.00"},
        TMinusCase{"Shift+Home from the end", {{Qt::Key_Home, Qt::ShiftModifier}}, "-7.00"},
        // Only a selection from the first character makes room for a sign: over "2.5" of
        // "12.5" the minus would stand after a digit, and is dropped.
        TMinusCase{"a selection after the first digit",
                   {{Qt::Key_Home, {}}, {Qt::Key_Right, {}}, {Qt::Key_End, Qt::ShiftModifier}},
                   "17.00"}),
    [](const auto &Info) { return CaseName(Info.param.What); });

// A text the field refuses stays in the editor after Enter; the navigator's cancel then throws
// it away without saying the refusal again, and the row keeps its value.
TEST_F(CellEditorTest, TheNavigatorsCancelDropsARefusedText) {
  TfrmTemplGN &form = Shown();
  TDBGridComboEh *grid = form.dbgMain;
  grid->GotoRow(0);
  Select(grid, "AMOUNT");
  grid->setFocus();
  TCaughtErrors errors;
  QTest::keyClick(grid, Qt::Key_F2);
  QWidget *editor = grid->InplaceEditor();
  ASSERT_TRUE(editor && editor->isVisible());
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, QStringLiteral("1e"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_EQ(errors.Messages.size(), 1) << "the text is refused once";
  ASSERT_EQ(form.dbnMain->Buttons.size(), 9);
  QTest::mouseClick(form.dbnMain->Buttons[8], Qt::LeftButton);
  EXPECT_EQ(errors.Messages.size(), 1) << errors.Messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(DataSet->State(), dsBrowse);
  EXPECT_EQ(Psql(QStringLiteral("select amount from %1 where id = 1").arg(Table)),
            QStringLiteral("12.50"));
}
