// Keys pressed in a template grid window with the cell editor open, checked in the table's rows
// afterwards: Tab, Shift+Tab, Enter and Esc in a middle column and on the last cell of the last
// record, a click on another cell, the editor's place over its cell; a pick list with hidden
// entries; a stored column layout that comes back when the window is opened again.
#include "CaseName.h"
#include "platform/Registry.h"
#include "support/GridDb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QTest>

namespace {

// Each test works on the fixture's table, whose starting rows are those in kStart below.
class EditorKeysTest : public TGridDbTest {
protected:
  EditorKeysTest() : TGridDbTest("gridtests_keys") {}

  // Goes to the record and column, then types Text as the user would: the first character
  // opens the editor, the rest goes into it.
  TDBGridInplaceEdit2 *Type(TfrmTemplGN &Form, int Id, const char *Field, const QString &Text) {
    TDBGridComboEh *grid = Form.dbgMain;
    // Walks from the first record until the ID matches, so the grid's current row follows the
    // dataset to that record.
    DataSet->First();
    while (DataSet->FieldByName(QStringLiteral("ID"))->AsInteger() != Id)
      DataSet->Next();
    grid->SetSelectedIndex(grid->ColumnByField(QString::fromLatin1(Field))->Index());
    grid->setFocus();
    // The first character goes to the grid itself rather than to an editor, so the test covers
    // opening the editor by typing. It is sent as a Latin-1 character, so Text has to start with
    // one, as "Ivan" starts with 'I'.
    QTest::keyClick(grid, Text.at(0).toLatin1());
    // The editor is null when the grid refused the first character; the rest of Text is typed only
    // if an editor opened and Text is longer than one character.
    TDBGridInplaceEdit2 *editor = grid->InplaceEditor();
    if (editor && Text.size() > 1)
      QTest::keyClicks(editor, Text.mid(1));
    return editor;
  }

  // The table's rows as "id:name:amount", ordered by id.
  QStringList Rows() {
    // Reads the rows through the fixture's Session. coalesce turns a null name or amount into "-",
    // so "3:-:7.00" is a row without a name.
    TOracleQuery q(Session.get());
    q.SetSQL(QStringLiteral("select id, coalesce(name, '-'), coalesce(amount::text, '-') from %1 "
                            "order by id")
                 .arg(Table));
    q.Execute();
    QStringList rows;
    for (; !q.Eof(); q.Next())
      rows << q.Field(0).toString() + QLatin1Char(':') + q.Field(1).toString() + QLatin1Char(':') +
                  q.Field(2).toString();
    return rows;
  }

  QString SelectedField(TfrmTemplGN &Form) { return Form.dbgMain->SelectedColumn()->FieldName; }
};

// The four rows the table starts with, in the format Rows() gives them. Row 2 has a semicolon and
// a quote in its name and no amount; row 4 has a negative amount.
const QStringList kStart = {QStringLiteral("1:Ящик:12.50"), QStringLiteral("2:a;b\"c:-"),
                            QStringLiteral("3:-:7.00"), QStringLiteral("4:Банка:-3.25")};

// Rows is taken by value, so kStart stays as it is: with(kStart, 0, "1:Ivan:12.50") is kStart with
// only its first row replaced.
QStringList with(QStringList Rows, int Index, const QString &Row) {
  Rows[Index] = Row;
  return Rows;
}

struct TKeyCase {
  const char *What;
  int Id;
  const char *Field;
  const char *Typed;
  QList<QPair<Qt::Key, Qt::KeyboardModifiers>> Keys; // pressed in the editor, then the grid
  QStringList Expected;                              // the table's rows afterwards
  const char *FieldAfter;                            // the selected column afterwards
  TDataSetState StateAfter;
  int RecordsAfter; // what the dataset holds (an appended record counts)
};

// Lets googletest print a case by its What in test names and failure messages, instead of dumping
// its bytes.
void PrintTo(const TKeyCase &Case, std::ostream *Out) { *Out << Case.What; }

class EditorKeyTable : public EditorKeysTest, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(EditorKeyTable, RowsAfterTheKeys) {
  const TKeyCase &c = GetParam();
  TfrmTemplGN &form = Shown();
  TDBGridInplaceEdit2 *editor = Type(form, c.Id, c.Field, QString::fromUtf8(c.Typed));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->isVisible());
  for (const auto &key : c.Keys) {
    // Each key goes to whatever has the focus at that moment. The first key may close the editor
    // and hand the focus back to the grid, and the second key has to reach the grid then.
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key.first, key.second);
  }
  EXPECT_EQ(Rows(), c.Expected);
  EXPECT_EQ(SelectedField(form), QString::fromLatin1(c.FieldAfter));
  EXPECT_EQ(DataSet->State(), c.StateAfter);
  // For example, after Tab on the last cell the dataset holds 4 posted records and is in dsInsert,
  // so 4 + 1 matches the expected 5.
  EXPECT_EQ(DataSet->RecordCount() + (DataSet->State() == dsInsert ? 1 : 0), c.RecordsAfter);
  EXPECT_FALSE(editor->isVisible()) << "the editor is closed by every key of the table";
}

using KeyList = QList<QPair<Qt::Key, Qt::KeyboardModifiers>>;
const Qt::KeyboardModifiers none = Qt::NoModifier;

// One test is generated per case and named after its What. In the Tab case on record 4, "5" is
// posted as 5.00, a fifth record is appended and left in dsInsert, and the selection wraps to ID.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditorKeyTable,
    ::testing::Values(
        TKeyCase{"Enter in a middle column posts there and stays", 1, "NAME", "Ivan",
                 KeyList{{Qt::Key_Return, none}}, with(kStart, 0, QStringLiteral("1:Ivan:12.50")),
                 "NAME", dsBrowse, 4},
        TKeyCase{"Esc in a middle column drops the text and stays", 1, "NAME", "Ivan",
                 KeyList{{Qt::Key_Escape, none}}, kStart, "NAME", dsBrowse, 4},
        TKeyCase{"Tab keeps the text in its column; the next Enter writes nothing into the next", 1,
                 "NAME", "Ivan", KeyList{{Qt::Key_Tab, none}, {Qt::Key_Return, none}},
                 with(kStart, 0, QStringLiteral("1:Ivan:12.50")), "AMOUNT", dsBrowse, 4},
        TKeyCase{"Shift+Tab keeps the text in its column and goes back one", 3, "NAME", "Petro",
                 KeyList{{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Return, none}},
                 with(kStart, 2, QStringLiteral("3:Petro:7.00")), "ID", dsBrowse, 4},
        TKeyCase{"Enter on the last cell of the last record posts and appends nothing", 4, "AMOUNT",
                 "5", KeyList{{Qt::Key_Return, none}},
                 with(kStart, 3, QStringLiteral("4:Банка:5.00")), "AMOUNT", dsBrowse, 4},
        TKeyCase{"Esc on the last cell of the last record leaves no record behind", 4, "AMOUNT",
                 "5", KeyList{{Qt::Key_Escape, none}}, kStart, "AMOUNT", dsBrowse, 4},
        TKeyCase{"Tab on the last cell of the last record posts it and appends one record", 4,
                 "AMOUNT", "5", KeyList{{Qt::Key_Tab, none}},
                 with(kStart, 3, QStringLiteral("4:Банка:5.00")), "ID", dsInsert, 5},
        TKeyCase{"Esc after Tab appended a record takes the empty record away", 4, "AMOUNT", "5",
                 KeyList{{Qt::Key_Tab, none}, {Qt::Key_Escape, none}},
                 with(kStart, 3, QStringLiteral("4:Банка:5.00")), "ID", dsBrowse, 4},
        TKeyCase{"A second Esc cancels the edit the first one left", 2, "NAME", "x",
                 KeyList{{Qt::Key_Tab, none}, {Qt::Key_Escape, none}}, kStart, "AMOUNT", dsBrowse,
                 4}),
    [](const auto &Info) { return CaseName(Info.param.What); });

TEST_F(EditorKeysTest, TheEditorCoversItsOwnCell) {
  TfrmTemplGN &form = Shown();
  TDBGridInplaceEdit2 *editor = Type(form, 2, "AMOUNT", QStringLiteral("1"));
  ASSERT_NE(editor, nullptr);
  // The editor must be a child of the viewport, not of the grid, for its geometry to be compared
  // with visualRect, which is in viewport coordinates.
  EXPECT_EQ(editor->parentWidget(), form.dbgMain->viewport());
  EXPECT_EQ(editor->geometry(), form.dbgMain->visualRect(form.dbgMain->currentIndex()));
}

TEST_F(EditorKeysTest, AClickOnAnotherCellKeepsTheTextInTheCellItWasTypedIn) {
  TfrmTemplGN &form = Shown();
  TDBGridComboEh *grid = form.dbgMain;
  TDBGridInplaceEdit2 *editor = Type(form, 1, "NAME", QStringLiteral("Olha"));
  ASSERT_NE(editor, nullptr);
  // Model row 2 is the record with ID 3, since the rows are ordered by ID.
  const QModelIndex other = grid->model()->index(2, grid->ColumnByField("AMOUNT")->Index());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(other).center());
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(Rows(), with(kStart, 0, QStringLiteral("1:Olha:12.50")));
  // The click both posts "Olha" into record 1 and moves the current record to ID 3. The Enter that
  // follows must not write the text again into that record.
  EXPECT_EQ(DataSet->FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(Rows(), with(kStart, 0, QStringLiteral("1:Olha:12.50")));
}

TEST_F(EditorKeysTest, ANavigatorButtonFirstPutsTheTextIntoItsRecord) {
  TfrmTemplGN &form = Shown();
  TDBGridInplaceEdit2 *editor = Type(form, 1, "NAME", QStringLiteral("Olha"));
  ASSERT_NE(editor, nullptr);
  // Nine buttons are checked first, so that index 2 is the next-record button the click relies on.
  ASSERT_EQ(form.dbnMain->Buttons.size(), 9);
  QTest::mouseClick(form.dbnMain->Buttons[2], Qt::LeftButton); // next record
  EXPECT_EQ(Rows(), with(kStart, 0, QStringLiteral("1:Olha:12.50")));
  EXPECT_EQ(DataSet->FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
  EXPECT_EQ(DataSet->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("a;b\"c"));
}

TEST_F(EditorKeysTest, APickListWithHiddenEntriesStoresTheChosenOne) {
  TfrmTemplGN &form = Shown();
  TDBGridComboEh *grid = form.dbgMain;
  TColumnEh *amount = grid->ColumnByField(QStringLiteral("AMOUNT"));
  // KeyList and PickList go in pairs by position: the key "3" is stored when "Гамма" is shown.
  amount->KeyList = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
  amount->PickList = {QStringLiteral("Альфа"), QStringLiteral("Бета"), QStringLiteral("Гамма")};
  // The exception table hides key "2" together with its "Бета" entry, so the dropped list holds
  // two entries, and its row 1 is "Гамма".
  std::vector<std::pair<QString, TDBGridComboEh::TKeyExceptions>> table(1);
  table[0].first = QStringLiteral("AMOUNT");
  table[0].second.Column = amount;
  table[0].second.FKeyException = {QStringLiteral("2")};
  table[0].second.FPickException = {QStringLiteral("Бета")};
  grid->KeyExceptionTable = &table;
  DataSet->First();
  grid->SetSelectedIndex(amount->Index());
  TDBGridInplaceEdit2 *editor = grid->ShowEditor();
  ASSERT_NE(editor, nullptr);
  editor->DropDown();
  ASSERT_TRUE(editor->ListVisible());
  ASSERT_EQ(editor->ListWindow()->count(), 2); // "Бета" is hidden
  editor->ListWindow()->setCurrentRow(1);
  EXPECT_EQ(editor->ListWindow()->currentItem()->text(), QStringLiteral("Гамма"));
  editor->CloseUp(true);
  // The hidden entry is only left out of the list while it is dropped down; closing the list
  // restores all three.
  EXPECT_EQ(amount->PickList.size(), 3) << "the full list is back";
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Rows(), with(kStart, 0, QStringLiteral("1:Ящик:3.00")));
  // The grid keeps a pointer to the local table, so it is cleared before the vector goes out of
  // scope.
  grid->KeyExceptionTable = nullptr;
}

TEST_F(EditorKeysTest, AStoredLayoutComesBackWhenTheWindowOpensAgain) {
  {
    TfrmTemplGN &form = OpenForm();
    ASSERT_NE(dynamic_cast<TGridCommanderNoPreferences *>(&Commander()), nullptr)
        << "the program's windows run without a preference object";
    ASSERT_FALSE(Commander().PreferenceKey().startsWith(QLatin1Char('\\')));
    form.dbgMain->ColumnByField(QStringLiteral("NAME"))->Width = 222;
    form.dbgMain->ColumnByField(QStringLiteral("AMOUNT"))->Visible = false;
    form.dbgMain->MoveColumn(form.dbgMain->ColumnByField(QStringLiteral("NAME"))->Index(), 0);
    // The layout is saved explicitly, and then Form.reset() destroys the window before it is
    // opened again.
    Commander().SaveGrid(goLayout, form.dbgMain);
    Form.reset();
  }
  // The dataset is closed so that OpenForm opens the window on a fresh dataset.
  DataSet->Close();
  TfrmTemplGN &again = OpenForm();
  TDBGridComboEh *grid = again.dbgMain;
  // Opening the window alone does not apply the store; the designed width of 120 holds until Load
  // runs.
  EXPECT_EQ(grid->ColumnByField(QStringLiteral("NAME"))->Width, 120) << "as designed until loaded";
  Commander().Load({});
  EXPECT_EQ(grid->ColumnByField(QStringLiteral("NAME"))->Width, 222);
  EXPECT_FALSE(grid->ColumnByField(QStringLiteral("AMOUNT"))->Visible);
  // Hiding is checked both on the column object and in the view, and the width is checked in the
  // header as well, since each of them is set separately.
  EXPECT_TRUE(grid->isColumnHidden(grid->ColumnByField(QStringLiteral("AMOUNT"))->Index()));
  EXPECT_EQ(grid->Columns(0)->FieldName, QStringLiteral("NAME"));
  EXPECT_EQ(grid->horizontalHeader()->sectionSize(grid->ColumnByField("NAME")->Index()), 222);
}

// A damaged store is a missing one: the window opens with its designed layout and one warning
// in the user's language, a sorted window closes without the store letting an exception out,
// and the damaged file is left as it was.
TEST_F(EditorKeysTest, ADamagedStoreOpensAndClosesTheWindowAsAMissingOne) {
  // The user hive file is written before the window opens. Its JSON breaks off after the opening
  // bracket of the values array.
  QDir().mkpath(TRegistry::StoreDir());
  const QString hive = TRegistry::StoreDir() + QStringLiteral("/HKEY_CURRENT_USER.json");
  const QByteArray damaged = "{\"name\": \"\", \"values\": [";
  {
    QFile file(hive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
  }
  // The user store records every message it shows and answers them in order from Answers; the one
  // mrOk answers the single warning.
  Stores.User->Shown.clear();
  Stores.User->Answers = {mrOk};
  TfrmTemplGN &form = OpenForm();
  Commander().Load({});
  ASSERT_EQ(Stores.User->Shown.size(), 1);
  EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtWarning);
  // Both lines in the user's language; the second names the file and where it goes wrong.
  EXPECT_EQ(Stores.User->Shown[0].Text,
            QStringLiteral("Налаштування вікна не прочитано і не буде збережено: файл "
                           "налаштувань користувача пошкоджено.\r\nФайл реєстру %1 пошкоджено: "
                           "його вміст хибний, починаючи з байта %2.")
                .arg(hive)
                .arg(damaged.size() + 1)); // the text ends too soon: the byte after its end
  // The damaged store leaves the designed width of 120 in place.
  EXPECT_EQ(form.dbgMain->ColumnByField(QStringLiteral("NAME"))->Width, 120);
  // Sorted by a title click, then closed: the sort order is stored on close, which fails.
  form.dbgMain->TitleClick(form.dbgMain->ColumnByField(QStringLiteral("NAME"))->Index(), false);
  // A title click sorts by NAME with nulls first, and the sort order is stored when the window
  // closes.
  EXPECT_EQ(OrderBy(), QStringLiteral(" ORDER BY NAME NULLS FIRST"));
  Stores.User->Shown.clear();
  // Closing tries to store the sort order in the damaged store; this must neither throw nor show a
  // second warning.
  EXPECT_NO_THROW(Form.reset());
  EXPECT_TRUE(Stores.User->Shown.isEmpty()) << "warned once, when the window opened";
  QFile file(hive);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file still holds the damaged bytes exactly, so nothing was written over it.
  EXPECT_EQ(file.readAll(), damaged) << "nothing stored over the damaged file";
}

// Stored layout values of another type or beyond sane bounds leave the designed values.
TEST_F(EditorKeysTest, StoredLayoutValuesAreTakenWithinBounds) {
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  // The designed row height is read once, so each case can start from it.
  const int designedHeight = grid->RowHeight();
  const QString key = grid->LayoutKey(Commander().PreferenceKey());
  const struct {
    const char *what;
    std::function<void(TRegistry &)> store;
    int idWidth, nameWidth, rowHeight;
  } cases[] = {
      {"widths below and far above the bounds",
       [](TRegistry &R) {
         // The second comma-separated field is taken as the width: -50 is raised to 10, 2000000000
         // is lowered to 3000, and the row height stored under the empty name, 5000, is lowered to
         // 400.
         R.WriteString(QStringLiteral("ID"), QStringLiteral("0,-50,0,1,7,0"));
         R.WriteString(QStringLiteral("NAME"), QStringLiteral("1,2000000000,0,1,7,0"));
         R.WriteString(QString(), QStringLiteral("5000,1"));
       },
       10, 3000, 400},
      {"integers where layout texts belong",
       [](TRegistry &R) {
         // An integer where a layout text belongs is ignored, so ID keeps the 40 set before the
         // load, and the row height stays at its designed value.
         R.WriteInteger(QStringLiteral("ID"), 77);
         R.WriteString(QStringLiteral("NAME"), QStringLiteral("1,150,0,1,7,0"));
         R.WriteInteger(QString(), 30);
       },
       40, 150, designedHeight},
  };
  for (const auto &c : cases) {
    {
      // The key is deleted and created again for each case, so no value is left over from the case
      // before. The registry object lives only in this block, which ends before Load runs.
      TRegistry reg(HKEY::HKEY_CURRENT_USER);
      if (reg.KeyExists(key))
        reg.DeleteKey(key);
      ASSERT_TRUE(reg.OpenKey(key, true));
      c.store(reg);
    }
    // Resetting to the designed values before each load makes an ignored stored value show up as
    // 40, 120 or the designed height.
    grid->ColumnByField(QStringLiteral("ID"))->Width = 40;
    grid->ColumnByField(QStringLiteral("NAME"))->Width = 120;
    grid->SetRowHeight(designedHeight);
    Stores.User->Shown.clear();
    Commander().Load({});
    // Out-of-range and wrongly typed values are corrected without a word: no message is shown.
    EXPECT_TRUE(Stores.User->Shown.isEmpty()) << c.what;
    EXPECT_EQ(grid->ColumnByField(QStringLiteral("ID"))->Width, c.idWidth) << c.what;
    EXPECT_EQ(grid->ColumnByField(QStringLiteral("NAME"))->Width, c.nameWidth) << c.what;
    EXPECT_EQ(grid->RowHeight(), c.rowHeight) << c.what;
  }
}

// A stored layout shows again a hidden column with a caption of its own, but never a hidden
// service column (a text without a caption of its own), whatever the store says of it; a
// service column the window shows may be hidden by it.
TEST_F(EditorKeysTest, AStoredLayoutShowsNoHiddenServiceColumn) {
  // CODE and TAG are further copies of NAME, so the store can be given values for columns that the
  // window adds.
  DataSet->SetSQL(QStringLiteral("select t.id, t.name, t.amount, t.name as code, t.name as tag, "
                                 "t.ctid::text as rowid from %1 t :order_by")
                      .arg(Table));
  // order_by is declared as a substitution variable, so the grid's sorting can put text in place
  // of it.
  DataSet->DeclareVariable(QStringLiteral("order_by"), otSubst);
  DataSet->SetVariable(QStringLiteral("order_by"), QStringLiteral(" ORDER BY ID"));
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  // Before the load, NAME and CODE are hidden and TAG is shown. The store then writes a width for
  // each of the three.
  grid->ColumnByField(QStringLiteral("NAME"))->Visible = false;
  grid->AddColumn(QStringLiteral("CODE"), QStringLiteral("CODE"), 50)->Visible = false;
  grid->AddColumn(QStringLiteral("TAG"), QString(), 50);
  {
    TRegistry reg(HKEY::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(grid->LayoutKey(Commander().PreferenceKey()), true));
    reg.WriteString(QStringLiteral("NAME"), QStringLiteral("1,150,0,1,7,0"));
    reg.WriteString(QStringLiteral("CODE"), QStringLiteral("3,80,0,1,7,0"));
    reg.WriteString(QStringLiteral("TAG"), QStringLiteral("4,60,0,0,7,0"));
  }
  Commander().Load({});
  const struct {
    const char *field;
    bool visible;
    int width;
  } expected[] = {{"NAME", true, 150}, {"CODE", false, 80}, {"TAG", false, 60}};
  for (const auto &e : expected) {
    TColumnEh *column = grid->ColumnByField(QString::fromLatin1(e.field));
    EXPECT_EQ(column->Visible, e.visible) << e.field;
    EXPECT_EQ(column->Width, e.width) << e.field;
    EXPECT_EQ(grid->isColumnHidden(column->Index()), !e.visible) << e.field;
  }
}

// Esc in the dropped-down list closes it and keeps the old value; the next Enter stores nothing
// of the entry that was highlighted.
TEST_F(EditorKeysTest, EscInTheDroppedDownListKeepsTheOldValue) {
  TfrmTemplGN &form = Shown();
  TDBGridComboEh *grid = form.dbgMain;
  TColumnEh *amount = grid->ColumnByField(QStringLiteral("AMOUNT"));
  amount->KeyList = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("12.5")};
  amount->PickList = {QStringLiteral("Альфа"), QStringLiteral("Бета"), QStringLiteral("Гамма")};
  DataSet->First();
  grid->SetSelectedIndex(amount->Index());
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_F2);
  TDBGridInplaceEdit2 *editor = grid->InplaceEditor();
  ASSERT_NE(editor, nullptr);
  // Alt+Down drops the list. Its current entry is "Гамма" because the amount 12.50 matches the key
  // "12.5".
  QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(editor->ListVisible());
  QListWidget *list = editor->ListWindow();
  EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Гамма")) << "the value's entry";
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Бета"));
  // Esc in the list closes only the list; the editor stays open with the text it had before the
  // list was dropped.
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(editor->text(), QStringLiteral("Гамма"));
  QTest::keyClick(editor, Qt::Key_Return);
  // After Enter, the table still holds kStart and the dataset is back in dsBrowse: the highlighted
  // "Бета" was never taken.
  EXPECT_EQ(Rows(), kStart) << "nothing stored";
  EXPECT_EQ(DataSet->State(), dsBrowse);
}

// A cell cleared in the editor is stored as null, as the database this layer stands in for
// keeps an empty text; typing on a tick column opens no text editor and stores nothing.
TEST_F(EditorKeysTest, AClearedCellIsNullAndATickIsNotTyped) {
  TfrmTemplGN &form = Shown();
  TDBGridComboEh *grid = form.dbgMain;
  DataSet->First();
  grid->SetSelectedIndex(grid->ColumnByField(QStringLiteral("NAME"))->Index());
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_F2);
  TDBGridInplaceEdit2 *editor = grid->InplaceEditor();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  // Deleting the whole selected text and pressing Enter must store null; the query turns that null
  // into the word "null".
  QTest::keyClick(editor, Qt::Key_Delete);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Scalar(*Session,
                   QStringLiteral("select coalesce(name, 'null') from %1 where id = 1").arg(Table))
                .toString(),
            QStringLiteral("null"));

  TColumnEh *amount = grid->ColumnByField(QStringLiteral("AMOUNT"));
  // Making the column a tick with the keys "1" and "0" takes a new window, so RecreateWnd follows.
  amount->Checkboxes = true;
  amount->KeyList = {QStringLiteral("1"), QStringLiteral("0")};
  grid->RecreateWnd();
  DataSet->First();
  grid->SetSelectedIndex(amount->Index());
  grid->setFocus();
  // Neither a letter nor a digit may open the text editor on a tick column.
  for (Qt::Key key : {Qt::Key_X, Qt::Key_5}) {
    QTest::keyClick(grid, key);
    EXPECT_FALSE(editor->isVisible()) << "no text editor on a tick";
  }
  EXPECT_EQ(DataSet->State(), dsBrowse);
  // Row 1 now reads "1:-:12.50": its name was cleared above, and its amount is unchanged.
  EXPECT_EQ(Rows().value(0), QStringLiteral("1:-:12.50")) << "the amount left as it was";
}

} // namespace
