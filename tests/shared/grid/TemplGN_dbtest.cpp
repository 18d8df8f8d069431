// The template grid window over real records: Tab, Shift+Tab and Enter walking and posting,
// Ctrl+A, the question to save before the sort changes, and the selected-rows lists.
#include "shared/grid/cRowSpoilers.h"
#include "support/GridDb.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

class GridWindowTest : public TGridDbTest {
protected:
  GridWindowTest() : TGridDbTest("gridtests_window") {}

  // Cancels whatever edit or insert an earlier step left, so the record appended by a Tab case or
  // the edit of the Enter case is dropped rather than carried into the next case. It then steps
  // from the first record until RecNo is reached or the data ends. Column is an index among all
  // grid columns, hidden ones counted.
  void GoTo(int RecNo, int Column) {
    if (DataSet->State() != dsBrowse)
      DataSet->Cancel();
    DataSet->First();
    while (DataSet->RecNo() < RecNo && !DataSet->Eof())
      DataSet->Next();
    // The grid is looked up by its object name through Form, the window the fixture holds.
    Form->findChild<TDBGridComboEh *>(QStringLiteral("dbgMain"))->SetSelectedIndex(Column);
  }
};

// What saving does when the window asks before sorting.
enum TSaveOutcome { soSaved, soRefused, soFails };

// A window whose save is scripted: Outcome picks what SaveData does, Saves counts its calls and
// SelectionChanges counts calls of SelectionChanged, so a test can see when the grid invokes them.
class TfrmProbeGN : public TfrmTemplGN {
public:
  TSaveOutcome Outcome = soSaved;
  int Saves = 0;
  int SelectionChanges = 0;
  // soSaved returns true and soRefused returns false. soFails throws after counting, so Saves is 1
  // even for a failing save.
  bool SaveData() override {
    ++Saves;
    if (Outcome == soFails)
      throw Exception(QStringLiteral("save failed"));
    return Outcome == soSaved;
  }
  void SelectionChanged() override { ++SelectionChanges; }
};

} // namespace

TEST_F(GridWindowTest, TabShiftTabAndEnter) {
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  // With NAME hidden, the visible columns are ID at index 0 and AMOUNT at 2, the indexes the cases
  // use.
  grid->ColumnByField(QStringLiteral("NAME"))->Visible = false; // columns: ID, (NAME), AMOUNT
  grid->RecreateWnd();
  form.show();
  // Cases run in order on one dataset. The opUpdate-only case shows that Tab on the last record
  // appends only when inserts are allowed.
  const TODSOperations all = opInsert | opUpdate | opDelete;
  const struct {
    const char *what;
    TODSOperations allowed;
    int recNo, column;
    Qt::Key key;
    bool editFirst;
    int expRecNo, expColumn;
    TDataSetState expState;
  } cases[] = {
      {"Tab skips the hidden column", all, 1, 0, Qt::Key_Tab, false, 1, 2, dsBrowse},
      {"Tab at the row's end goes on to the next record", all, 1, 2, Qt::Key_Tab, false, 2, 0,
       dsBrowse},
      {"Tab at the end of the last record appends", all, 4, 2, Qt::Key_Tab, false, 0, 0, dsInsert},
      {"without inserts the last record stays", opUpdate, 4, 2, Qt::Key_Tab, false, 4, 0, dsBrowse},
      {"Shift+Tab skips the hidden column", all, 2, 2, Qt::Key_Backtab, false, 2, 0, dsBrowse},
      {"Shift+Tab at the row's start goes to the prior record", all, 2, 0, Qt::Key_Backtab, false,
       1, 2, dsBrowse},
      {"Shift+Tab on the first record stays on it", all, 1, 0, Qt::Key_Backtab, false, 1, 2,
       dsBrowse},
      {"Enter in browse state does nothing", all, 3, 0, Qt::Key_Return, false, 3, 0, dsBrowse},
      {"Enter posts an edit", all, 3, 2, Qt::Key_Return, true, 3, 2, dsBrowse},
  };
  for (const auto &c : cases) {
    DataSet->AllowOperations = c.allowed;
    GoTo(c.recNo, c.column);
    // Only the Enter case edits: record 3's AMOUNT becomes 99, which Enter must post and the check
    // after the loop reads back from the table.
    if (c.editFirst) {
      DataSet->Edit();
      DataSet->FieldByName(QStringLiteral("AMOUNT"))->SetAsFloat(99);
      EXPECT_EQ(grid->RecordCount(), 4) << "the records stay shown while one is edited";
    }
    grid->setFocus();
    QTest::keyClick(grid, c.key);
    EXPECT_EQ(DataSet->State(), c.expState) << c.what;
    // An appended record has no settled record number, so only the state and the column (0, the
    // row's start) are checked for it.
    if (c.expState != dsInsert) {
      EXPECT_EQ(DataSet->RecNo(), c.expRecNo) << c.what;
    }
    EXPECT_EQ(grid->SelectedIndex(), c.expColumn) << c.what;
  }
  // Record 3 in the ID order has ID 3, so its posted AMOUNT of 99 must be stored.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select amount from gridtests_window where id = 3"))
                .toDouble(),
            99.0);
}

TEST_F(GridWindowTest, CtrlASelectsEveryRecord) {
  TfrmTemplGN &form = OpenForm();
  // With multi-select on, Ctrl+A marks all four records and leaves the dataset's controls enabled.
  form.dbgMain->DispatchKey('A', Qt::ControlModifier);
  EXPECT_EQ(form.dbgMain->SelectedRows().Count(), 4);
  EXPECT_FALSE(DataSet->ControlsDisabled());
  // The selection is cleared after multi-select is turned off, so a count of 0 shows Ctrl+A added
  // nothing.
  form.dbgMain->Options &= ~dgMultiSelect;
  form.dbgMain->SelectedRows().Clear();
  form.dbgMain->DispatchKey('A', Qt::ControlModifier);
  EXPECT_EQ(form.dbgMain->SelectedRows().Count(), 0);
}

// Clicking the NAME title asks to save only when the window is modified; the answer and the
// scripted save decide whether the sort goes ahead. Example: Yes with soRefused calls SaveData
// once and gets false, so the marker is dropped and the order stays ORDER BY ID.
TEST_F(GridWindowTest, SaveQuestionBeforeSorting) {
  const QString question = QStringLiteral("Зберегти зміни? (Відміна - відмінити сортування).");
  const struct {
    const char *what;
    bool modified;
    int answer;
    TSaveOutcome outcome;
    bool sorted, throws;
    int saves;
  } cases[] = {
      {"not modified: no question", false, 0, soSaved, true, false, 0},
      {"Cancel keeps the data and drops the marker", true, mrCancel, soSaved, false, false, 0},
      {"No sorts without saving", true, mrNo, soSaved, true, false, 0},
      {"Yes saves, then sorts", true, mrYes, soSaved, true, false, 1},
      {"Yes with a refused save drops the marker", true, mrYes, soRefused, false, false, 1},
      {"Yes with a failing save drops the marker and passes the error", true, mrYes, soFails, false,
       true, 1},
  };
  for (const auto &c : cases) {
    // Each case gets a new probe window, with the form's and the dataset's modified flags set
    // alike. The answer queued in Stores.User is what the question receives, and Shown records
    // what was asked.
    TfrmProbeGN &form = OpenForm<TfrmProbeGN>();
    form.FormStyle = TfrmAnyForm::fsMDIChild;
    form.Modified = c.modified;
    form.Outcome = c.outcome;
    DataSet->SetIsModified(c.modified);
    Stores.User->Shown.clear();
    Stores.User->Answers = {c.answer};
    TColumnEh *name = form.dbgMain->ColumnByField(QStringLiteral("NAME"));
    // A failing save's Exception leaves TitleClick to the caller, and the marker is still left
    // unset.
    if (c.throws)
      EXPECT_THROW(form.dbgMain->TitleClick(name->Index(), false), Exception) << c.what;
    else
      form.dbgMain->TitleClick(name->Index(), false);
    ASSERT_EQ(Stores.User->Shown.size(), c.modified ? 1 : 0) << c.what;
    if (c.modified) {
      EXPECT_EQ(Stores.User->Shown[0].Text, question) << c.what;
      EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtConfirmation) << c.what;
    }
    EXPECT_EQ(form.Saves, c.saves) << c.what;
    // A sort that goes ahead sets smDownEh on this first click and orders by NAME NULLS FIRST; a
    // stopped one leaves no marker and the ID order.
    EXPECT_EQ(name->Title.SortMarker, c.sorted ? smDownEh : smNoneEh) << c.what;
    EXPECT_EQ(OrderBy(), c.sorted ? QStringLiteral(" ORDER BY NAME NULLS FIRST")
                                  : QStringLiteral(" ORDER BY ID"))
        << c.what;
    // Only an answered save clears the window's changes; Cancel and No keep them.
    EXPECT_EQ(form.Modified, c.modified && !(c.answer == mrYes && c.outcome == soSaved)) << c.what;
    // Between cases the window goes, the dataset closes, and order_by is put back, since a sorted
    // case left it on NAME.
    Form.reset();
    DataSet->Close();
    DataSet->SetVariable(QStringLiteral("order_by"), QStringLiteral(" ORDER BY ID"));
  }
}

TEST_F(GridWindowTest, SelectedRowsReachTheListsThatAreNotExcluded) {
  TfrmProbeGN &form = OpenForm<TfrmProbeGN>();
  TDBGridComboEh *grid = form.dbgMain;
  // Both lists receive the grid's selection, except the one whose IsExcluded returns true, which
  // must get nothing.
  form.SpoilerLists = std::make_unique<TSpoilerLists>();
  auto *kept = new TListOfSpoilers(grid);
  auto *excluded = new TListOfSpoilers(grid);
  excluded->IsExcluded = [] { return true; };
  form.SpoilerLists->Names = QStringList({"kept", "excluded"});
  form.SpoilerLists->Lists = {kept, excluded};
  // bookmarks[r - 1] is record r's bookmark, in record order.
  QStringList bookmarks;
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next())
    bookmarks.append(BookmarkText(DataSet->GetBookmark()));

  // The kept list follows record order, not the order of pressing: record 1, pressed after record
  // 3, comes first.
  const struct {
    int recNo;
    QStringList expected; // after Space on that record
  } steps[] = {
      {3, {bookmarks[2]}},
      {1, {bookmarks[0], bookmarks[2]}},
      {4, {bookmarks[0], bookmarks[2], bookmarks[3]}},
      {3, {bookmarks[0], bookmarks[3]}}, // Space again unselects
  };
  int changes = 0;
  for (const auto &s : steps) {
    GoTo(s.recNo, 0);
    grid->DispatchKey(32, Qt::NoModifier);
    EXPECT_EQ(kept->Bookmarks, s.expected) << s.recNo;
    EXPECT_EQ(form.SelectionChanges, ++changes) << s.recNo;
  }
  EXPECT_TRUE(excluded->Bookmarks.isEmpty());
  // Clearing the selection raises one more SelectionChanged and empties the kept list.
  grid->SelectedRows().Clear();
  EXPECT_TRUE(kept->Bookmarks.isEmpty());
  EXPECT_EQ(form.SelectionChanges, changes + 1);
}

TEST_F(GridWindowTest, ListOfSpoilersKeepsRecordOrderAndDuplicates) {
  TfrmTemplGN &form = OpenForm();
  // The list is driven directly through SetCurrentSelected on the current record, without the
  // grid's keys.
  TListOfSpoilers list(form.dbgMain);
  QStringList bookmarks;
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next())
    bookmarks.append(BookmarkText(DataSet->GetBookmark()));
  const struct {
    int recNo;
    bool select;
    QList<int> expected; // record numbers in the list afterwards
  } steps[] = {
      {2, true, {2}},        {4, true, {2, 4}},
      {1, true, {1, 2, 4}},  {2, true, {1, 2, 2, 4}}, // a second select stands twice
      {2, false, {1, 2, 4}},                          // one unselect removes one of the two
      {3, false, {1, 2, 4}}, // a record that is not in the list changes nothing
      {4, false, {1, 2}},
  };
  for (const auto &s : steps) {
    GoTo(s.recNo, 0);
    list.SetCurrentSelected(s.select);
    QStringList expected;
    for (int r : s.expected)
      expected.append(bookmarks[r - 1]);
    EXPECT_EQ(list.Bookmarks, expected) << s.recNo << (s.select ? " select" : " unselect");
  }
  // The list ends as records {1, 2}. Find reports where a bookmark stands or would be inserted in
  // record order: record 2 at index 1, records 3 and 4 both at 2, and record 1 at 0 once the list
  // is empty.
  int index = -1;
  EXPECT_TRUE(list.Find(bookmarks[1], index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find(bookmarks[2], index));
  EXPECT_EQ(index, 2); // where record 3 would go
  EXPECT_FALSE(list.Find(bookmarks[3], index));
  EXPECT_EQ(index, 2);
  list.Clear();
  EXPECT_TRUE(list.Bookmarks.isEmpty());
  EXPECT_FALSE(list.Find(bookmarks[0], index));
  EXPECT_EQ(index, 0);
}

// A name typed and left in the cell editor is a change: closing the window asks first, and
// Yes saves the record with that name.
TEST_F(GridWindowTest, TextLeftInTheEditorIsAskedAboutOnClose) {
  // Outcome stays soSaved, so the probe's SaveData only counts and returns true.
  TfrmProbeGN &form = Shown<TfrmProbeGN>();
  form.FormStyle = TfrmAnyForm::fsMDIChild;
  TDBGridComboEh *grid = form.dbgMain;
  grid->SetSelectedIndex(grid->ColumnByField(QStringLiteral("NAME"))->Index());
  grid->setFocus();
  // A letter key on the cell opens the editor holding that letter, and the rest is typed into the
  // editor. The letter's case from Key_I is not pinned down, so names are compared in lower case.
  QTest::keyClick(grid, Qt::Key_I);
  ASSERT_NE(grid->InplaceEditor(), nullptr);
  QTest::keyClicks(grid->InplaceEditor(), QStringLiteral("van"));
  Stores.User->Shown.clear();
  Stores.User->Answers = {mrCancel};
  // Cancel answers the save question: the window stays open and the typed name is already in the
  // record's field.
  form.close();
  ASSERT_EQ(Stores.User->Shown.size(), 1) << "the save question";
  EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtConfirmation);
  EXPECT_TRUE(form.isVisible()) << "Cancel keeps the window";
  EXPECT_EQ(DataSet->FieldByName(QStringLiteral("NAME"))->AsString().toLower(),
            QStringLiteral("ivan"));
  // The probe's SaveData writes nothing, so the name reaching the table comes from the record
  // being posted.
  Stores.User->Answers = {mrYes};
  form.close();
  EXPECT_EQ(form.Saves, 1);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(
      Scalar(*Session, QStringLiteral("select lower(name) from gridtests_window where id = 1"))
          .toString(),
      QStringLiteral("ivan"));
}

// Ctrl+click marks a record and unmarks it again; a marked record is drawn apart from an
// unmarked one of the same stripe.
TEST_F(GridWindowTest, TheMouseMarksRecordsAndTheyAreDrawnMarked) {
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // at gives the centre of a record's cell in column 1, where the click lands; colour reads that
  // cell's background as the model reports it.
  const auto at = [grid](int Row) {
    return grid->visualRect(grid->model()->index(Row, 1)).center();
  };
  const auto colour = [grid](int Row) {
    return grid->model()->index(Row, 1).data(Qt::BackgroundRole).value<QColor>();
  };
  // Row 0 has row 2's stripe, so a colour taken from row 2 before any mark tells marking apart
  // from striping.
  const QColor plain = colour(2);
  // Ctrl+click marks the record and makes it current (row 2 is record 3); a second Ctrl+click
  // unmarks it.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, at(2));
  EXPECT_EQ(grid->SelectedRows().Count(), 1);
  EXPECT_EQ(DataSet->RecNo(), 3);
  EXPECT_NE(colour(2), plain) << "drawn marked";
  EXPECT_EQ(colour(0), plain) << "the same stripe, unmarked";
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, at(2));
  EXPECT_EQ(grid->SelectedRows().Count(), 0);
  EXPECT_EQ(colour(2), plain);
}

namespace {

// The text of a PDF file as pdftotext reads it, page by page ("\f" between pages).
QString pdfText(const QString &File) {
  QProcess reader;
  // -layout keeps each printed row on one text line, and "-" sends the text to standard output.
  reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), File, QStringLiteral("-")});
  // Waits up to 600000 ms, ten minutes; the long printout below also goes through here. A failure
  // comes back as text, so the caller's checks fail and show pdftotext's error.
  if (!reader.waitForFinished(600000) || reader.exitCode() != 0)
    return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(reader.readAllStandardError());
  return QString::fromUtf8(reader.readAllStandardOutput());
}

} // namespace

// The printout holds every record under the titles on every page, a text's line break as a line
// break and a tick as a tick; pdftotext reads it back.
TEST_F(GridWindowTest, ThePrintoutHoldsTheRecordsAsShown) {
  // chr(10) puts a line break inside record 1's name, which must print as two lines.
  Exec(*Session, QStringLiteral("update gridtests_window set name = 'Ящик' || chr(10) || "
                                "'другий рядок' where id = 1"));
  Session->Commit();
  // flag is the ID modulo 2 as text: "1" for records 1 and 3, "0" for records 2 and 4.
  DataSet->SetSQL(QStringLiteral("select t.id, t.name, t.amount, (t.id % 2)::text as flag, "
                                 "t.ctid::text as rowid from gridtests_window t :order_by"));
  DataSet->SetVariable(QStringLiteral("order_by"), QStringLiteral(" ORDER BY ID"));
  TfrmTemplGN &form = OpenForm();
  TColumnEh *flag = form.dbgMain->AddColumn(QStringLiteral("FLAG"), QStringLiteral("Позначка"), 50);
  flag->Checkboxes = true;
  // The first key is the ticked state: the two "1" rows print a tick, and an unticked box prints
  // neither a tick nor its key "0".
  flag->KeyList = {QStringLiteral("1"), QStringLiteral("0")};
  form.dbgMain->RecreateWnd();
  QTemporaryDir out;
  const QString file = out.filePath(QStringLiteral("print.pdf"));
  PrintGridToPdf(*form.dbgMain, file);
  const QStringList lines = pdfText(file).split(QLatin1Char('\n'));
  const auto lineOf = [&lines](const QString &Text) {
    for (int i = 0; i < lines.size(); ++i)
      if (lines[i].contains(Text))
        return i;
    return -1;
  };
  // The whole text is flattened into single-space words, so ticks are counted regardless of
  // layout.
  const QStringList words = lines.join(QLatin1Char(' ')).simplified().split(QLatin1Char(' '));
  ASSERT_GE(lineOf(QStringLiteral("Код")), 0) << lines.join(u'\n').toStdString();
  EXPECT_EQ(lineOf(QStringLiteral("другий рядок")), lineOf(QStringLiteral("Ящик")) + 1)
      << "the line break is kept";
  EXPECT_GE(lineOf(QStringLiteral("Банка")), 0);
  // Records 1 and 3 are ticked, 2 and 4 are not.
  EXPECT_EQ(words.count(QStringLiteral("\u2713")), 2) << lines.join(u'\n').toStdString();
  // The spaces around 0 keep digits inside other values from matching.
  EXPECT_EQ(lineOf(QStringLiteral(" 0 ")), -1) << "no raw key for an unticked box";
}

// A long grid prints page by page: every record is there, in order, under the titles on each
// page.
TEST_F(GridWindowTest, ALongGridPrintsEveryRecord) {
  const int records = 70000;
  // generate_series(5, 70000) adds 69996 rows after the four existing ones, so IDs run from 1 to
  // 70000 with no gap.
  Exec(*Session, QStringLiteral("insert into gridtests_window select g, 'r' || g, g from "
                                "generate_series(5, %1) g")
                     .arg(records));
  Session->Commit();
  TfrmTemplGN &form = OpenForm();
  ASSERT_EQ(form.dbgMain->RecordCount(), records);
  QTemporaryDir out;
  const QString file = out.filePath(QStringLiteral("long.pdf"));
  PrintGridToPdf(*form.dbgMain, file);
  // Form feeds separate pages, and SkipEmptyParts drops the empty piece after the last one.
  const QStringList pages = pdfText(file).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  // More than 100 pages proves the grid really was split into pages.
  ASSERT_GT(pages.size(), 100);
  int next = 1;
  for (const QString &page : pages) {
    const QStringList lines = page.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Код"))) << "titles on page " << next;
    for (int i = 1; i < lines.size(); ++i) {
      // The first word of each line after the titles is a record's ID, and each must be the next
      // number, so a lost, repeated or reordered record fails. Lines with no words are skipped.
      const QString id = lines[i].simplified().section(QLatin1Char(' '), 0, 0);
      if (id.isEmpty())
        continue;
      ASSERT_EQ(id, QString::number(next)) << lines[i].toStdString();
      ++next;
    }
  }
  // After record 70000, next is 70001.
  EXPECT_EQ(next, records + 1) << "every record printed";
}

// A value typed and posted with Enter redraws its own row: the other rows are neither read
// again nor reset, and the row shows what psql reads from the table. An appended record posted
// the same way brings every row up to date.
TEST_F(GridWindowTest, APostedRecordRedrawsItsOwnRow) {
  TfrmTemplGN &form = Shown();
  TDBGridComboEh *grid = form.dbgMain;
  // The spies count model resets and collect the first and last index of each dataChanged.
  QSignalSpy resets(grid->model(), &QAbstractItemModel::modelReset);
  QSignalSpy changed(grid->model(), &QAbstractItemModel::dataChanged);
  // Record 3 is row 2 of the model.
  GoTo(3, grid->ColumnByField(QStringLiteral("NAME"))->Index());
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_F2);
  TDBGridInplaceEdit2 *editor = grid->InplaceEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("Box"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_EQ(DataSet->State(), dsBrowse);
  EXPECT_EQ(Psql(QStringLiteral("select name from gridtests_window where id = 3")),
            QStringLiteral("Box"));
  // No reset, and every dataChanged covers row 2 alone, so no other row was refreshed.
  EXPECT_EQ(resets.count(), 0);
  ASSERT_FALSE(changed.isEmpty());
  for (const QList<QVariant> &signal : changed) {
    EXPECT_EQ(signal[0].toModelIndex().row(), 2);
    EXPECT_EQ(signal[1].toModelIndex().row(), 2);
  }
  EXPECT_EQ(grid->CellText(2, grid->ColumnByField(QStringLiteral("NAME"))->Index()),
            QStringLiteral("Box"));
  EXPECT_EQ(ShownIds(*grid), QStringList({"1", "2", "3", "4"}));

  // The appended record with ID 5 is posted by Enter on the grid. Then all five IDs show, and the
  // current bookmark maps to row 4, the new record.
  DataSet->Append();
  DataSet->FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
  DataSet->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Мішок"));
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Return);
  ASSERT_EQ(DataSet->State(), dsBrowse);
  EXPECT_EQ(ShownIds(*grid), QStringList({"1", "2", "3", "4", "5"}));
  EXPECT_EQ(grid->CellText(4, grid->ColumnByField(QStringLiteral("NAME"))->Index()),
            QStringLiteral("Мішок"));
  EXPECT_EQ(grid->RowOfBookmark(BookmarkText(DataSet->GetBookmark())), 4);
}
