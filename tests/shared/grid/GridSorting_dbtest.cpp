// Sorting a grid's query from its column markers (the sort field of each kind of column, the
// clause put into "order_by", the markers and settings kept over the re-query) and restoring a
// stored sort order from the registry (terms of vanished fields dropped, a clause the server
// refuses, or one that is more than a sort order, replaced by the previous one after one
// warning).
#include "doa/OracleError.h"
#include "platform/Registry.h"
#include "shared/grid/GridSorting.h"
#include "shared/util/uRegistry.h"
#include "support/GridDb.h"

namespace {

// Each test runs against the table gridtests_sort; the helpers called unqualified below (DataSet,
// OpenForm, OrderBy, IdsOrderedBy, ShownIds, Form) are reached through this fixture.
class GridSortingTest : public TGridDbTest {
protected:
  GridSortingTest() : TGridDbTest("gridtests_sort") {}
};

// Sets the marker and its index together, since the index decides the term's place in the clause:
// a column marked with index 1 sorts before one with index 2, whatever their order in the grid.
void mark(TColumnEh *Column, TSortMarkerEh Marker, int Index) {
  Column->Title.SortMarker = Marker;
  Column->Title.SortIndex = Index;
}

} // namespace

TEST_F(GridSortingTest, SortFieldOfEachKindOfColumn) {
  // A Cyrillic alias and two lookup fields beside the plain columns.
  DataSet->SetSQL(QStringLiteral("select t.id, t.name, t.amount as \"Сума\", t.ctid::text as rowid "
                                 "from gridtests_sort t :order_by"));
  // A substitution variable, so the clause is pasted as text where ":order_by" stands; that is why
  // the expected clauses below begin with a space.
  DataSet->DeclareVariable(QStringLiteral("order_by"), otSubst);
  // With fields of its own the dataset makes no others: the query's columns are given too.
  const struct {
    const char *name;
    TFieldType type;
  } dataFields[] = {{"ID", ftInteger}, {"NAME", ftString}, {"Сума", ftFloat}};
  for (const auto &f : dataFields) {
    // The dataset takes each field by moving its unique_ptr in.
    auto field = std::make_unique<TField>(f.type);
    field->FieldName = QString::fromUtf8(f.name);
    DataSet->AttachField(std::move(field));
  }
  // The two lookup fields are set up alike and differ only in their Name, yet their expected sort
  // fields differ: NAME_TEXT for NAME_LOOKUP, NAME_ID for NAMEREF.
  for (const char *name : {"NAME_LOOKUP", "NAMEREF"}) {
    auto field = std::make_unique<TField>(ftString);
    field->FieldName = QString::fromLatin1(name) + QStringLiteral("_F");
    field->Name = QString::fromLatin1(name);
    field->FieldKind = fkLookup;
    field->KeyFields = QStringLiteral("NAME_ID");
    field->LookupResultField = QStringLiteral("NAME_TEXT");
    DataSet->AttachField(std::move(field));
  }
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  // AddColumn hands back the base column type; the cast reaches SortFieldName, and the ASSERT ends
  // the test if the grid made some other kind.
  auto *sorted = dynamic_cast<TDBGridSortColumnEh *>(grid->AddColumn(QStringLiteral("NAME")));
  ASSERT_NE(sorted, nullptr);
  // An expression given here is used as it stands in place of the column's field name.
  sorted->SortFieldName = QStringLiteral("upper(t.name)");
  const struct {
    TColumnEh *column;
    const char *expected;
  } cases[] = {
      {grid->ColumnByField(QStringLiteral("ID")), "ID"},
      {grid->AddColumn(QStringLiteral("Сума")), "3"},
      {sorted, "upper(t.name)"},
      {grid->AddColumn(QStringLiteral("NAME_LOOKUP_F")), "NAME_TEXT"},
      {grid->AddColumn(QStringLiteral("NAMEREF_F")), "NAME_ID"},
      {grid->AddColumn(QStringLiteral("NOT_A_FIELD")), "NOT_A_FIELD"},
  };
  // The expected values trace as: a plain field sorts by its name, the Cyrillic alias by its place
  // in the select list (id 1, name 2, amount 3, so "3"), a column whose field the dataset lacks by
  // its own field name.
  for (const auto &c : cases)
    EXPECT_EQ(GetColumnSortField(c.column), QString::fromUtf8(c.expected)) << c.expected;
  // A null column fails an assertion and throws, not returning an empty name.
  EXPECT_THROW(GetColumnSortField(nullptr), EAssertionFailed);
}

TEST_F(GridSortingTest, MarkersBecomeTheClauseAndTheQueryRunsAgain) {
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  TColumnEh *id = grid->ColumnByField(QStringLiteral("ID"));
  TColumnEh *name = grid->ColumnByField(QStringLiteral("NAME"));
  TColumnEh *amount = grid->ColumnByField(QStringLiteral("AMOUNT"));
  // A column with a caption but no field, which must give no term.
  TColumnEh *fieldless = grid->AddColumn(QString(), QStringLiteral("Без поля"));
  const struct {
    const char *what;
    std::function<void()> marks;
    const char *clause;
  } cases[] = {
      {"nothing marked", [] {}, ""},
      {"ascending", [&] { mark(name, smDownEh, 1); }, " ORDER BY NAME NULLS FIRST"},
      {"descending then ascending, in sort order",
       [&] {
         // Marker smDownEh gives an ascending term with NULLS FIRST, smUpEh a DESC term with NULLS
         // LAST; amount, with index 1, comes first although ID precedes it in the grid.
         mark(id, smDownEh, 2);
         mark(amount, smUpEh, 1);
       },
       " ORDER BY AMOUNT DESC NULLS LAST, ID NULLS FIRST"},
      {"a column without a field is left out",
       [&] {
         // The fieldless column holds index 1, but with it dropped ID is the only term left.
         mark(fieldless, smDownEh, 1);
         mark(id, smUpEh, 2);
       },
       " ORDER BY ID DESC NULLS LAST"},
  };
  // The two orders that do not depend on the server's collation, spelt out once.
  EXPECT_EQ(IdsOrderedBy(QString::fromLatin1(cases[2].clause)), QStringList({"1", "3", "4", "2"}));
  // With the clause of the second case (amount descending, then id), and the third case's clause
  // (id descending), giving 4, 3, 2, 1.
  EXPECT_EQ(IdsOrderedBy(QString::fromLatin1(cases[3].clause)), QStringList({"4", "3", "2", "1"}));
  // Saved so the counting wrapper can call it first; replacing it without that call would drop the
  // grid's own handling after each open.
  const TDataSetNotifyEvent shown = DataSet->AfterOpen; // the grid's own hook
  for (const auto &c : cases) {
    // Without clearing, markers of the previous case would add terms to this one.
    grid->ClearSortMarks();
    c.marks();
    // Snapshot of every column's marker and index, compared after the re-query to show that
    // reopening the dataset leaves them as they were.
    QList<QPair<int, int>> before;
    for (int i = 0; i < grid->ColumnCount(); ++i)
      before.append({grid->Columns(i)->Title.SortMarker, grid->Columns(i)->Title.SortIndex});
    int opened = 0;
    // Counts opens, so each case proves one open per call, including the first case with nothing
    // marked and an empty clause.
    DataSet->AfterOpen = [&opened, shown](TOracleDataSet &D) {
      shown(D);
      ++opened;
    };
    ApplyGridSorting(grid);
    EXPECT_EQ(OrderBy(), QString::fromLatin1(c.clause)) << c.what;
    EXPECT_EQ(opened, 1) << c.what;
    // The grid must show rows in the order the server gives for the same clause.
    EXPECT_EQ(ShownIds(*grid), IdsOrderedBy(QString::fromLatin1(c.clause))) << c.what;
    for (int i = 0; i < grid->ColumnCount(); ++i)
      EXPECT_EQ(
          (QPair<int, int>(grid->Columns(i)->Title.SortMarker, grid->Columns(i)->Title.SortIndex)),
          before[i])
          << c.what << " column " << i;
  }
}

// With an alias written in Cyrillic, the term is the column's position, 3, not the alias.
TEST_F(GridSortingTest, CyrillicAliasSortsByPosition) {
  DataSet->SetSQL(QStringLiteral("select t.id, t.name, t.amount as \"Сума\", t.ctid::text as rowid "
                                 "from gridtests_sort t :order_by"));
  DataSet->DeclareVariable(QStringLiteral("order_by"), otSubst);
  TfrmTemplGN &form = OpenForm();
  TColumnEh *sum = form.dbgMain->AddColumn(QStringLiteral("Сума"));
  mark(sum, smDownEh, 1);
  ApplyGridSorting(form.dbgMain);
  // Marker smDownEh gives ascending amount, so the ids read 2, 4, 3, 1.
  EXPECT_EQ(OrderBy(), QStringLiteral(" ORDER BY 3 NULLS FIRST"));
  EXPECT_EQ(ShownIds(*form.dbgMain), QStringList({"2", "4", "3", "1"})); // by amount
}

TEST_F(GridSortingTest, SettingsComeBackAfterTheQueryAndAfterItsFailure) {
  TfrmTemplGN &form = OpenForm();
  TDBGridComboEh *grid = form.dbgMain;
  auto *name = dynamic_cast<TDBGridSortColumnEh *>(grid->ColumnByField(QStringLiteral("NAME")));
  ASSERT_NE(name, nullptr);
  mark(name, smUpEh, 1);
  grid->SumListActive = true;
  // Drops the record with id 2 while the filter is on.
  DataSet->OnFilterRecord = [](TOracleDataSet &D, bool &Accept) {
    Accept = D.FieldByName(QStringLiteral("ID"))->AsInteger() != 2;
  };
  DataSet->SetFiltered(true);
  // Both start true, so a BeforeOpen that never ran would fail the two checks below.
  bool filteredWhileOpening = true, sumsWhileOpening = true;
  DataSet->BeforeOpen = [&](TOracleDataSet &D) {
    filteredWhileOpening = D.Filtered();
    sumsWhileOpening = grid->SumListActive;
  };
  // The filter and the sum list are off while the query opens and are switched back on afterwards,
  // with controls enabled again.
  ApplyGridSorting(grid);
  EXPECT_FALSE(filteredWhileOpening);
  EXPECT_FALSE(sumsWhileOpening);
  EXPECT_TRUE(DataSet->Filtered());
  EXPECT_TRUE(grid->SumListActive);
  EXPECT_FALSE(DataSet->ControlsDisabled());
  // smUpEh on NAME gives the descending clause; id 2 is then removed because the filter stays on.
  QStringList expected = IdsOrderedBy(QStringLiteral(" ORDER BY NAME DESC NULLS LAST"));
  expected.removeAll(QStringLiteral("2"));
  EXPECT_EQ(ShownIds(*grid), expected);

  // A sort field the server does not know: the error reaches the caller, nothing stays off.
  name->SortFieldName = QStringLiteral("no_such_column");
  // The server's error reaches the caller, yet the filter, the sum list, the enabled controls and
  // the marker are all back as before.
  EXPECT_THROW(ApplyGridSorting(grid), EOracleError);
  EXPECT_TRUE(DataSet->Filtered());
  EXPECT_TRUE(grid->SumListActive);
  EXPECT_FALSE(DataSet->ControlsDisabled());
  EXPECT_EQ(name->Title.SortMarker, smUpEh);
}

TEST_F(GridSortingTest, DatasetWithoutTheVariableOrClosedIsLeftAlone) {
  TfrmTemplGN &form = OpenForm();
  mark(form.dbgMain->ColumnByField(QStringLiteral("NAME")), smDownEh, 1);
  int opened = 0;
  const TDataSetNotifyEvent shown = DataSet->AfterOpen; // the grid's own hook
  DataSet->AfterOpen = [&opened, shown](TOracleDataSet &D) {
    shown(D);
    ++opened;
  };
  // A closed dataset: ApplyGridSorting neither opens it nor changes the clause already in
  // order_by.
  DataSet->Close();
  ApplyGridSorting(form.dbgMain);
  EXPECT_FALSE(DataSet->Active());
  EXPECT_EQ(OrderBy(), QStringLiteral(" ORDER BY ID"));

  DataSet->SetSQL(QStringLiteral("select t.id, t.name, t.amount, t.ctid::text as rowid "
                                 "from gridtests_sort t order by id desc"));
  // With order_by gone there is nowhere to put a clause; the query's own "order by id desc" must
  // stay in force.
  DataSet->DeleteVariables();
  DataSet->Open();
  // Reset after the test's own Open, so only opens made by ApplyGridSorting are counted.
  opened = 0;
  ApplyGridSorting(form.dbgMain);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(ShownIds(*form.dbgMain), QStringList({"4", "3", "2", "1"}));
  // A null grid must return without throwing.
  ApplyGridSorting(nullptr);
}

TEST_F(GridSortingTest, StoredOrderIsRestoredShortenedOrReplaced) {
  // The clause kept is trimmed on the left, as it was when the grid stored it.
  const struct {
    const char *what;
    const char *stored;
    const char *clause; // what the dataset runs with afterwards
    const char *kept;   // what the registry holds then: rewritten only when it had to change
    TSortMarkerEh nameMarker, idMarker;
    int warnings;
  } cases[] = {
      {"a vanished field is dropped", " ORDER BY t.NAME DESC, GONE NULLS FIRST",
       "ORDER BY t.NAME DESC", "ORDER BY t.NAME DESC", smUpEh, smNoneEh, 0},
      {"nothing left", " ORDER BY GONE, t.ALSO_GONE DESC", "", "", smNoneEh, smNoneEh, 0},
      {"a field without a column stays unmarked", " ORDER BY AMOUNT DESC NULLS LAST, ID",
       "ORDER BY AMOUNT DESC NULLS LAST, ID", " ORDER BY AMOUNT DESC NULLS LAST, ID", smNoneEh,
       smDownEh, 0},
      {"refused by the server", " ORDER BY x.NAME DESC", " ORDER BY ID", " ORDER BY ID", smNoneEh,
       smNoneEh, 1},
      {"more than a sort order never runs", " ORDER BY NAME DESC; delete from gridtests_sort",
       " ORDER BY ID", " ORDER BY ID", smNoneEh, smNoneEh, 1},
  };
  for (const auto &c : cases) {
    // The default clause each form opens with; a stored clause that cannot be used is replaced by
    // this one.
    DataSet->SetVariable(QStringLiteral("order_by"), QStringLiteral(" ORDER BY ID"));
    TfrmTemplGN &form = OpenForm();
    // Only ID and NAME have columns here.
    form.dbgMain->MoveColumn(2, 0);
    form.dbgMain->Columns(0)->FieldName = QStringLiteral("NOT_SHOWN");
    const QString key = Commander().GridKey(form.dbgMain);
    RegWriteString(HKEY::HKEY_CURRENT_USER, key, QStringLiteral("ORDER_BY"), true,
                   QString::fromLatin1(c.stored));
    // Warnings from an earlier case would otherwise be counted in this one.
    Stores.User->Shown.clear();
    // Loading the commander's items restores the stored ORDER_BY into the grid and the dataset.
    Commander().LoadItems({});
    EXPECT_EQ(OrderBy(), QString::fromLatin1(c.clause)) << c.what;
    EXPECT_EQ(RegReadString(HKEY::HKEY_CURRENT_USER, key, QStringLiteral("ORDER_BY")),
              QString::fromLatin1(c.kept))
        << c.what;
    EXPECT_EQ(form.dbgMain->ColumnByField(QStringLiteral("NAME"))->Title.SortMarker, c.nameMarker)
        << c.what;
    EXPECT_EQ(form.dbgMain->ColumnByField(QStringLiteral("ID"))->Title.SortMarker, c.idMarker)
        << c.what;
    EXPECT_EQ(ShownIds(*form.dbgMain), IdsOrderedBy(QString::fromLatin1(c.clause))) << c.what;
    // ASSERT stops the case before the message at index 0 is read when none was shown.
    ASSERT_EQ(Stores.User->Shown.size(), c.warnings) << c.what;
    if (c.warnings) {
      EXPECT_EQ(Stores.User->Shown[0].Text,
                QStringLiteral("Не вдалось відновити налаштування сортування таблиці.\r"
                               "Будуть встановлені налаштування за замовчанням."));
      EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtWarning);
    }
    // Dropping the form and closing the dataset lets the next case open a fresh window with the
    // default clause.
    Form.reset();
    DataSet->Close();
  }
  // Four rows left proves the "delete" after the semicolon in the last case never reached the
  // server.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select count(*) from gridtests_sort")).toInt(), 4);
}
