// The grid tools without a database: sort clauses taken apart and shortened, drop-down
// placement, the commander's registration, keys, popup items and registry keys, the selected
// rows list and the export window's format switching.
#include "PrivateStores.h"
#include "shared/class/cGridCommander.h"
#include "shared/class/cGridCommanderPopup.h"
#include "shared/form/TPGN.h"
#include "shared/form/fExportGrid.h"
#include "shared/form/isDirectoryEdit.h"
#include "shared/lib/uUserInteraction.h"

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A window with a grid of its own and one inside a frame-like holder owned elsewhere.
class TfrmTwoGrids : public TfrmAnyForm {
public:
  // The holder is a plain widget, and SetOwner makes it the foreign grid's owner, so the form
  // itself owns only dbgOwn; the registration tests rely on exactly one grid counting as the
  // form's own.
  TfrmTwoGrids() {
    own = new TDBGridComboEh(this);
    own->setObjectName(QStringLiteral("dbgOwn"));
    holder = new QWidget(this);
    foreign = new TDBGridComboEh(holder);
    foreign->setObjectName(QStringLiteral("dbgForeign"));
    foreign->SetOwner(holder);
  }
  TDBGridComboEh *own;
  TDBGridComboEh *foreign;
  QWidget *holder;
};

// The dynamic_cast narrows the form's generic GridCommander pointer and throws when it is missing
// or of another type, so a test stops at once instead of dereferencing null.
TGridCommander &commanderOf(TfrmAnyForm &Form) {
  auto *c = dynamic_cast<TGridCommander *>(Form.GridCommander.get());
  if (!c)
    throw std::runtime_error("no grid commander");
  return *c;
}

// Looks up a popup item by object name and returns null when the grid has no popup menu, as for
// the foreign grid; callers dereference the result, so they must pass a registered grid.
QAction *item(TDBGridEh *Grid, const char *Name) {
  return Grid->PopupMenu() ? Grid->PopupMenu()->findChild<QAction *>(QString::fromLatin1(Name))
                           : nullptr;
}

} // namespace

// Each case gives a clause with its expected field names and the text after each field. In the
// first case the prefix "t." is dropped from NAME, and " DESC NULLS LAST" keeps its leading space.
// A lower-case clause is accepted, "a." with nothing after the dot stays whole, and an empty
// clause gives two empty lists.
TEST(OrderByClause, ParsedIntoFieldsAndDirections) {
  const struct {
    const char *clause;
    QStringList fields;
    QStringList directions;
  } cases[] = {
      {" ORDER BY t.NAME DESC NULLS LAST, ID NULLS FIRST",
       {"NAME", "ID"},
       {" DESC NULLS LAST", " NULLS FIRST"}},
      {"order by code", {"code"}, {""}},
      {"ORDER BY a.", {"a."}, {""}},
      {"", {}, {}},
  };
  for (const auto &c : cases) {
    QStringList fields, directions;
    ParseOrderBy(QString::fromLatin1(c.clause), fields, directions);
    EXPECT_EQ(fields, c.fields) << c.clause;
    EXPECT_EQ(directions, c.directions) << c.clause;
  }
}

// The named term is removed with its direction and the comma that joins it, whether it is last,
// first or in the middle. A prefix such as "t." does not stop the match. Removing the only term
// leaves an empty string, and an unknown field leaves the clause as it was.
TEST(OrderByClause, TermRemoval) {
  const struct {
    const char *clause, *field, *expected;
  } cases[] = {
      {" ORDER BY t.NAME DESC, GONE NULLS FIRST", "GONE", " ORDER BY t.NAME DESC"},
      {" ORDER BY t.GONE DESC, NAME", "GONE", " ORDER BY NAME"},
      {" ORDER BY A, GONE DESC, B", "GONE", " ORDER BY A, B"},
      {" ORDER BY GONE DESC NULLS LAST", "GONE", ""},
      {" ORDER BY A", "MISSING", " ORDER BY A"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RemoveOrderByTerm(QString::fromLatin1(c.clause), QString::fromLatin1(c.field)),
              QString::fromLatin1(c.expected))
        << c.clause;
}

// Accepted, as the cases show: an empty string, or ORDER BY in any case followed by terms that are
// each a name with at most one prefix, a number or a quoted identifier, with an optional direction
// and one NULLS part. Refused: a second prefix, a semicolon, a subquery, a comment, a repeated
// NULLS, a WHERE before ORDER BY, or no term at all.
TEST(OrderByClause, OnlySortOrdersAreSafe) {
  const struct {
    const char *clause;
    bool safe;
  } cases[] = {
      {"", true},
      {" ORDER BY t.NAME DESC NULLS LAST, ID NULLS FIRST", true},
      {"order by 3 asc, \"Сума\" desc", true},
      {"ORDER BY a.b.c", false},
      {" ORDER BY ID; delete from x", false},
      {" ORDER BY ID DESC, (select 1)", false},
      {" ORDER BY ID -- comment", false},
      {" ORDER BY ID DESC NULLS FIRST NULLS LAST", false},
      {" WHERE 1=1 ORDER BY ID", false},
      {" ORDER BY ", false},
  };
  // The clauses are read as UTF-8 because one case holds a Cyrillic quoted identifier.
  for (const auto &c : cases)
    EXPECT_EQ(IsSafeOrderBy(QString::fromUtf8(c.clause)), c.safe) << c.clause;
}

// The work area is 800 by 600. In case two the cell ends at 520, and 200 more would reach 720, so
// the list goes above, from 500 - 200 = 300. In case three, 400 fits neither side; below has 600 -
// 270 = 330 and above 250, so it goes below, cut to 330. In case four, above has 350 and below
// 230, so it starts at 0 with height 350. In the last cases the list is moved left to end at 800,
// and a list wider than 800 is cut to 800 at x 0.
TEST(DropDownPlacement, BelowAboveOrTheLargerSide) {
  const QRect work(0, 0, 800, 600);
  const struct {
    QRect cell;
    QSize size;
    QRect expected;
    bool above, movedLeft;
  } cases[] = {
      {{10, 100, 100, 20}, {150, 200}, {10, 120, 150, 200}, false, false},
      {{10, 500, 100, 20}, {150, 200}, {10, 300, 150, 200}, true, false},
      {{10, 250, 100, 20}, {150, 400}, {10, 270, 150, 330}, false, false}, // more room below
      {{10, 350, 100, 20}, {150, 400}, {10, 0, 150, 350}, true, false},    // more room above
      {{750, 100, 40, 20}, {150, 100}, {650, 120, 150, 100}, false, true},
      {{10, 100, 40, 20}, {900, 100}, {0, 120, 800, 100}, false, true},
  };
  for (const auto &c : cases) {
    // Both flags start as the opposite of the expected value, so a function that never set them
    // would fail instead of passing by chance.
    bool above = !c.above, movedLeft = !c.movedLeft;
    EXPECT_EQ(PlaceDropDown(c.cell, c.size, work, above, movedLeft), c.expected) << c.cell.y();
    EXPECT_EQ(above, c.above) << c.cell.y();
    EXPECT_EQ(movedLeft, c.movedLeft) << c.cell.y();
  }
}

TEST(GridCommander, RegistersOnlyTheFormsOwnGridsWithTheLook) {
  TPrivateStores stores;
  auto form = TfrmAnyForm::Create<TfrmTwoGrids>();
  TGridCommander &commander = commanderOf(*form);
  EXPECT_NE(dynamic_cast<TGridCommanderNoPreferences *>(&commander), nullptr);
  ASSERT_EQ(commander.Grids()->Count(), 1);
  TGridInfo *info = commander.Info(form->own);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Options, AllGridOptions);
  EXPECT_EQ(commander.Info(form->foreign), nullptr);
  EXPECT_EQ(form->foreign->PopupMenu(), nullptr);
  // These colours and the flat look are applied only to the registered grid; after goDichromatic
  // is removed, the even rows go back to 0xFFFFFF.
  EXPECT_EQ(form->own->EvenRowColor, 15780518);
  EXPECT_EQ(form->own->OddRowColor, 0xFFFFFF);
  EXPECT_EQ(form->own->FooterColor, 33023);
  EXPECT_TRUE(form->own->Flat);
  ASSERT_NE(form->own->PopupMenu(), nullptr);
  QStringList names;
  // The order of the actions is checked as well as their names: export and its separator first,
  // then settings, save, a second separator and restore default.
  for (QAction *a : form->own->PopupMenu()->actions())
    names.append(a->objectName());
  EXPECT_EQ(names, QStringList({"miDbGridExport", "miExportSeparator", "miDbGridSettings",
                                "miDbGridSave", "miSeparator", "miDbGridRestoreDefault"}));
  EXPECT_EQ(item(form->own, "miDbGridExport")->text(),
            QStringLiteral("Експортувати таблицю в файл..."));
  // Each separator must be a real separator action with no caption, so the menu draws a line
  // instead of a text dash.
  for (const char *separator : {"miExportSeparator", "miSeparator"}) {
    EXPECT_TRUE(item(form->own, separator)->isSeparator()) << separator;
    EXPECT_TRUE(item(form->own, separator)->text().isEmpty())
        << separator << ": a line, not a drawn dash";
  }
  EXPECT_TRUE(TGridCommanderPopup::MissingHandlers().isEmpty());
}

// The tooltips are collected in the order of dbnMain->Buttons, so the expected list fixes both the
// number of navigator buttons, nine, and their order.
TEST(TemplateGrid, TheNavigatorHasTheButtonsOfItsHints) {
  TPrivateStores stores;
  auto form = TfrmAnyForm::Create<TfrmTemplGN>();
  QStringList hints;
  for (QWidget *button : form->dbnMain->Buttons)
    hints << button->toolTip();
  EXPECT_EQ(hints, QStringList({"Перший запис", "Попередній запис", "Наступний запис",
                                "Останній запис", "Вставити запис", "Знищити запис",
                                "Редагувати запис", "Зберегти запис", "Відмінити редагування"}));
}

// Counts what the activation handler does for the main form.
class TfrmActivationProbe : public TfrmTemplGN {
public:
  // Counts AttachToMainForm calls, so the test can see whether activating the window reached it.
  int Attached = 0;
  void AttachToMainForm() override { ++Attached; }
};

// The same form class is tried first as an editor, then as a chooser made with
// SetSelectMode(false). Only the editor may call AttachToMainForm when its window becomes active.
TEST(TemplateGrid, AChooserHasNoActivationHandlers) {
  TPrivateStores stores;
  for (bool chooser : {false, true}) {
    auto form = TfrmAnyForm::Create<TfrmActivationProbe>();
    if (chooser)
      form->SetSelectMode(false);
    form->show();
    form->activateWindow();
    // Attached is read only after the window is really active; without the wait the editor case
    // could still see zero calls.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(form->Attached > 0, !chooser) << (chooser ? "chooser" : "editor");
  }
}

TEST(GridCommander, UnRegisterHidesItemsAndGivesTheKeyHandlerBack) {
  TPrivateStores stores;
  auto form = TfrmAnyForm::Create<TfrmTwoGrids>();
  TGridCommander &commander = commanderOf(*form);
  // A handler the grid had before is still reached through the commander's hook.
  QList<int> seen;
  // The same info pointer is used after UnRegister, so the test relies on UnRegister keeping the
  // grid's entry instead of deleting it.
  TGridInfo *info = commander.Info(form->own);
  // The saved handler stands for one the grid had before registration. The commander's key hook
  // passes Ctrl+X on to it, because that key is not one the commander handles itself.
  info->SavedOnKeyDown = [&seen](QObject *, int &Key, Qt::KeyboardModifiers) { seen.append(Key); };
  form->own->DispatchKey('X', Qt::ControlModifier);
  EXPECT_EQ(seen, QList<int>({'X'}));

  // AllGridOptions without these four options leaves only goSort, which the next line checks.
  commander.UnRegister(form->own, goLayout | goRestoreDefault | goExport | goDichromatic);
  EXPECT_EQ(info->Options, goSort);
  for (const char *hidden : {"miDbGridExport", "miExportSeparator", "miDbGridSettings",
                             "miDbGridSave", "miSeparator", "miDbGridRestoreDefault"})
    EXPECT_FALSE(item(form->own, hidden)->isVisible()) << hidden;
  EXPECT_EQ(form->own->EvenRowColor, 0xFFFFFF);
  // After UnRegister, OnKeyDown is the handler that was saved, not the commander's hook. Ctrl+E
  // therefore only reaches the test's lambda and starts no export, and SavedOnKeyDown is emptied
  // once it has been handed back.
  ASSERT_TRUE(bool(form->own->OnKeyDown));
  int key = 'E';
  form->own->OnKeyDown(form->own, key, Qt::ControlModifier); // the grid's own: no export
  EXPECT_EQ(seen, QList<int>({'X', 'E'}));
  EXPECT_FALSE(bool(info->SavedOnKeyDown));

  // Registering again with goExport alone shows the export item but leaves the settings item
  // hidden.
  commander.RegisterGrid(form->own, goExport);
  EXPECT_TRUE(item(form->own, "miDbGridExport")->isVisible());
  EXPECT_FALSE(item(form->own, "miDbGridSettings")->isVisible());
}

// Misuse by the caller raises EAssertionFailed: a list item that is neither a name nor a grid, an
// object that is not a grid, a null grid, a grid the form does not own, a key event from another
// sender, and an action outside any grid popup. A name with no grid behind it does not throw.
TEST(GridCommander, DeveloperErrorsAreAssertions) {
  TPrivateStores stores;
  auto form = TfrmAnyForm::Create<TfrmTwoGrids>();
  TGridCommander &commander = commanderOf(*form);
  EXPECT_THROW(commander.LoadItems({QVariant(42)}), EAssertionFailed);
  EXPECT_THROW(commander.LoadItems({QVariant::fromValue<QObject *>(form->holder)}),
               EAssertionFailed);
  EXPECT_NO_THROW(commander.LoadItems({QStringLiteral("dbgNotThere")}));
  EXPECT_THROW(commander.ApplyDichromaticColor(nullptr), EAssertionFailed);
  EXPECT_THROW(commander.RegisterGrid(form->foreign, goSort), EAssertionFailed);
  int key = 'E';
  EXPECT_THROW(form->own->OnKeyDown(form->holder, key, Qt::ControlModifier), EAssertionFailed);
  QAction stray(QStringLiteral("stray"));
  EXPECT_THROW(TGridCommanderPopup::GridOfSender(&stray), EAssertionFailed);
}

// The base key uses backslashes and ends with one. The preference key adds the form class and
// PlacementMode ("MdiMode" here), each followed by a backslash. The grid key joins the class name
// directly to the grid's object name. With PlacementMode cleared, its empty part still keeps its
// backslash, which gives the double one.
TEST(GridCommander, KeysOfTheGridSettings) {
  TPrivateStores stores;
  auto form = TfrmAnyForm::Create<TfrmTwoGrids>();
  TGridCommander &commander = commanderOf(*form);
  const QString base = commander.GetBaseRegKey();
  EXPECT_TRUE(base.startsWith(QStringLiteral("SOFTWARE\\DALMEK\\"))) << base.toStdString();
  EXPECT_TRUE(base.endsWith(QStringLiteral("\\"))) << base.toStdString();
  EXPECT_FALSE(base.contains(QLatin1Char('/'))) << base.toStdString();
  EXPECT_EQ(commander.PreferenceKey(), base + QStringLiteral("TfrmTwoGrids\\MdiMode\\"));
  EXPECT_EQ(commander.GridKey(form->own),
            base + QStringLiteral("TfrmTwoGrids\\MdiMode\\TfrmTwoGridsdbgOwn"));
  // GetFormRegKey returns a fixed name, not one built from the base key.
  EXPECT_EQ(commander.GetFormRegKey(), QStringLiteral("SOME_NOT_EXISTING_REG_KEY"));
  form->PlacementMode.clear();
  EXPECT_EQ(commander.PreferenceKey(), base + QStringLiteral("TfrmTwoGrids\\\\"));
}

// The file name follows the format until the user types one. Type 0 starts with the separator edit
// disabled; type 1 gives export.csv, a CSV filter and an enabled separator. A name set by hand
// survives the switch to type 3, which sets the html default extension and disables the separator
// again.
TEST(ExportWindow, DefaultNameFollowsTheFormatUntilTheUserRenamesIt) {
  TPrivateStores stores;
  TDBGridComboEh grid;
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(&grid);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Експорт записів таблиці"));
  EXPECT_EQ(form->isFileName->Text(), TfrmExportGrid::DefaultFileName(0));
  EXPECT_FALSE(form->dbeSeparator->isEnabled());
  form->SetExportType(1);
  EXPECT_TRUE(form->isFileName->Text().endsWith(QStringLiteral("/export.csv")));
  EXPECT_TRUE(form->dbeSeparator->isEnabled());
  EXPECT_EQ(form->isFileName->ODFilter, QStringLiteral("Csv файли|*.csv"));
  form->isFileName->SetText(QStringLiteral("/tmp/mine.csv"));
  form->SetExportType(3);
  EXPECT_EQ(form->isFileName->Text(), QStringLiteral("/tmp/mine.csv"));
  EXPECT_EQ(form->isFileName->ODDefaultExt, QStringLiteral("html"));
  EXPECT_FALSE(form->dbeSeparator->isEnabled());
}

// An empty name gives exactly one error message and nothing else; calling ExportGrid with a null
// grid is an assertion.
TEST(ExportWindow, EmptyNameIsRefusedBeforeAnythingIsWritten) {
  TPrivateStores stores;
  TDBGridComboEh grid;
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(&grid);
  form->isFileName->SetText(QString());
  form->bbtnSaveClick();
  ASSERT_EQ(stores.User->Shown.size(), 1);
  EXPECT_EQ(stores.User->Shown[0].Text, QStringLiteral("Не введене ім'я файлу."));
  EXPECT_EQ(stores.User->Shown[0].DlgType, mdtError);
  EXPECT_THROW(ExportGrid(nullptr), EAssertionFailed);
}

// Column numbers count from zero and include hidden columns. A and D are hidden, so the first
// visible column is B at 1 and the last is C at 2. A grid with no columns, or a null grid, raises
// EAssertionFailed.
TEST(TemplateGrid, VisibleColumnSearches) {
  TDBGridComboEh grid;
  EXPECT_THROW(TfrmTemplGN::FirstVisibleColumn(&grid), EAssertionFailed);
  grid.AddColumn(QStringLiteral("A"))->Visible = false;
  grid.AddColumn(QStringLiteral("B"));
  grid.AddColumn(QStringLiteral("C"));
  grid.AddColumn(QStringLiteral("D"))->Visible = false;
  EXPECT_EQ(TfrmTemplGN::FirstVisibleColumn(&grid), 1);
  EXPECT_EQ(TfrmTemplGN::LastVisibleColumn(&grid), 2);
  EXPECT_THROW(TfrmTemplGN::LastVisibleColumn(nullptr), EAssertionFailed);
}
