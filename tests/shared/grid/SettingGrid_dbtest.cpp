// The column settings window over a real grid: the table it fills from the grid's columns, the
// changes it applies and stores as the grid's layout, and the whole run through its modal
// window with the confirmation after saving.
#include "ModalFallback.h"
#include "platform/Registry.h"
#include "shared/class/cPreference.h"
#include "shared/form/FltButtons.h"
#include "shared/form/fSettingGrid.h"
#include "shared/lib/dataMain.h"
#include "support/GridDb.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

// Each test runs against the table gridtests_settings.
class SettingGridTest : public TGridDbTest {
protected:
  SettingGridTest() : TGridDbTest("gridtests_settings") {}

  // The target: ID "Код", NAME "Назва" (hidden), AMOUNT without a caption, CODE (a text
  // column without a caption: a service column) and a column whose field the query lacks.
  TfrmTemplGN &Target() {
    // CODE reads the same column as NAME, so both carry the same value, and GONE is added as a
    // grid column below with no field in this query.
    DataSet->SetSQL(QStringLiteral("select t.id, t.name, t.amount, t.name as code, "
                                   "t.ctid::text as rowid from gridtests_settings t :order_by"));
    DataSet->DeclareVariable(QStringLiteral("order_by"), otSubst);
    DataSet->SetVariable(QStringLiteral("order_by"), QStringLiteral(" ORDER BY ID"));
    TfrmTemplGN &form = OpenForm();
    TDBGridComboEh *grid = form.dbgMain;
    grid->ColumnByField(QStringLiteral("NAME"))->Visible = false;
    grid->ColumnByField(QStringLiteral("AMOUNT"))->Title.Caption.clear();
    grid->AddColumn(QStringLiteral("CODE"), QString(), 50);
    grid->AddColumn(QStringLiteral("GONE"), QStringLiteral("Нема"), 30);
    return form;
  }

  // One row of the settings table as read back: visibility, caption, field name and current value
  // as strings, width as an integer.
  struct TRow {
    QString Visible, Caption, Name, Value;
    int Width;
  };

  // Walks the table from First to Eof, leaving its cursor at Eof.
  QList<TRow> Rows(TOracleDataSet &Settings) {
    QList<TRow> rows;
    for (Settings.First(); !Settings.Eof(); Settings.Next())
      rows.append({Settings.FieldByName(QStringLiteral("FVISIBLE"))->AsString(),
                   Settings.FieldByName(QStringLiteral("FCAPTION"))->AsString(),
                   Settings.FieldByName(QStringLiteral("FNAME"))->AsString(),
                   Settings.FieldByName(QStringLiteral("FVALUE"))->AsString(),
                   int(Settings.FieldByName(QStringLiteral("FWIDTH"))->AsInteger())});
    return rows;
  }

  // Sets the row of a field in the settings table.
  void Change(TOracleDataSet &Settings, const char *Field, const char *Visible, int Width) {
    // Edits only the first row whose FNAME matches; a field with no row is reported by ADD_FAILURE
    // and the test goes on.
    for (Settings.First(); !Settings.Eof(); Settings.Next())
      if (Settings.FieldByName(QStringLiteral("FNAME"))->AsString() == QLatin1String(Field)) {
        Settings.Edit();
        Settings.FieldByName(QStringLiteral("FVISIBLE"))->SetAsString(QString::fromLatin1(Visible));
        Settings.FieldByName(QStringLiteral("FWIDTH"))->SetAsFloat(Width);
        Settings.Post();
        return;
      }
    ADD_FAILURE() << "no settings row for " << Field;
  }

  // Runs Drive on the settings window once it is shown modally, and notes that it was.
  static void WhenShown(bool &Reached, std::function<void(TfrmSettingGrid &)> Drive) {
    // A zero-delay timer runs from the event loop, which the modal window's own loop keeps
    // turning, so the callback finds the window already shown; Reached stays false if the active
    // modal widget is not a settings window. Reached is captured by reference, so the caller's
    // flag must outlive the modal run.
    QTimer::singleShot(0, [&Reached, Drive]() {
      auto *window = qobject_cast<TfrmSettingGrid *>(QApplication::activeModalWidget());
      if (!window)
        return;
      Reached = true;
      Drive(*window);
    });
  }

  // The stored layout value of a target column: position, width, marker, visible, ...
  QStringList Stored(TDBGridEh *Grid, const char *Field) {
    // Returns an empty list when the grid has no layout key under the commander's preference key;
    // otherwise the comma-separated value of that field.
    TRegistry reg(HKEY::HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(Grid->LayoutKey(Commander().PreferenceKey())))
      return {};
    return reg.ReadString(QString::fromLatin1(Field)).split(QLatin1Char(','));
  }
};

} // namespace

TEST_F(SettingGridTest, FilledFromTheColumnsWhoseFieldsExist) {
  TfrmTemplGN &target = Target();
  DataSet->First();
  // Moving to the second record makes id 2 the source of the values column, with NAME and CODE
  // both holding the same text.
  DataSet->Next(); // the current record gives the values: id 2
  auto owned =
      TPreference::Create(Session.get(), QStringLiteral("gridtests"), QStringLiteral("gridtests"));
  TPreference &user = *owned;
  // Columns with no caption are listed under their field name; GONE has no row at all, its field
  // being absent from the query.
  const TRow id{"1", "Код", "ID", "2", 40}, name{"0", "Назва", "NAME", "a;b\"c", 120},
      amount{"1", "AMOUNT", "AMOUNT", "", 80}, code{"1", "CODE", "CODE", "a;b\"c", 50};
  const struct {
    const char *what;
    TPreference *preference; // none: treated as an administrator
    bool admin;
    QList<TRow> expected;
  } cases[] = {
      {"no preference object", nullptr, true, {id, name, amount, code}},
      {"an administrator", &user, true, {id, name, amount, code}},
      {"a user: no field names, no service columns", &user, false, {id, name, amount}},
  };
  for (const auto &c : cases) {
    user.IsAdmin = c.admin;
    auto settings = TfrmAnyForm::Create<TfrmSettingGrid>();
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Налаштування таблиці ..."));
    settings->Preference = c.preference;
    settings->odsGridSettings->SetSession(Session.get());
    settings->TargetGrid = target.dbgMain;
    settings->PrepareShowModal();
    const QList<TRow> rows = Rows(*settings->odsGridSettings);
    EXPECT_EQ(rows.size(), c.expected.size()) << c.what;
    for (int i = 0; i < rows.size() && i < c.expected.size(); ++i)
      EXPECT_EQ(QStringList({rows[i].Visible, rows[i].Caption, rows[i].Name, rows[i].Value,
                             QString::number(rows[i].Width)}),
                QStringList({c.expected[i].Visible, c.expected[i].Caption, c.expected[i].Name,
                             c.expected[i].Value, QString::number(c.expected[i].Width)}))
          << c.what << ", row " << i;
    EXPECT_EQ(settings->IsAdministrator(), c.admin) << c.what;
    EXPECT_EQ(settings->dbgMain->ColumnByField(QStringLiteral("FNAME"))->Visible, c.admin)
        << c.what;
    // Detaches the preference before the window is destroyed at the end of the iteration.
    settings->Preference = nullptr;
  }
}

TEST_F(SettingGridTest, OwnGridHasNoSettingsItemsAndTabGoesToSave) {
  TfrmTemplGN &target = Target();
  auto settings = TfrmAnyForm::Create<TfrmSettingGrid>();
  auto *own = dynamic_cast<TGridCommander *>(settings->GridCommander.get());
  ASSERT_NE(own, nullptr);
  // The settings window's own grid is registered with sorting and two-colour rows only, without
  // any settings items.
  EXPECT_EQ(own->Info(settings->dbgMain)->Options, goSort | goDichromatic);
  settings->odsGridSettings->SetSession(Session.get());
  settings->TargetGrid = target.dbgMain;
  settings->PrepareShowModal();
  settings->show();
  settings->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(settings.get()));
  settings->dbgMain->setFocus();
  settings->dbgMain->SetSelectedIndex(0);
  // Tab from the first column moves focus out of the grid to the save button rather than on to the
  // next column.
  QTest::keyClick(settings->dbgMain, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(settings->bbtnSave));
  EXPECT_EQ(settings->dbgMain->SelectedIndex(), 0); // not walked to the next column
}

TEST_F(SettingGridTest, SavingAppliesTheChangesAndStoresTheLayout) {
  TfrmTemplGN &target = Target();
  TDBGridComboEh *grid = target.dbgMain;
  // Switched on to show that saving leaves auto-fit as it found it.
  grid->SetAutoFitColWidths(true);
  auto settings = TfrmAnyForm::Create<TfrmSettingGrid>();
  settings->odsGridSettings->SetSession(Session.get());
  settings->TargetGrid = grid;
  settings->PrepareShowModal();
  Change(*settings->odsGridSettings, "ID", "0", 55);
  Change(*settings->odsGridSettings, "NAME", "1", 200);
  // Typed widths beyond the bounds a stored layout keeps to are taken within them.
  Change(*settings->odsGridSettings, "AMOUNT", "1", -50);
  Change(*settings->odsGridSettings, "CODE", "1", 99999);
  EXPECT_TRUE(settings->SaveData());
  const struct {
    const char *field;
    bool visible;
    int width;
  } cases[] = {{"ID", false, 55}, {"NAME", true, 200}, {"AMOUNT", true, 10}, {"CODE", true, 3000}};
  for (const auto &c : cases) {
    TColumnEh *column = grid->ColumnByField(QString::fromLatin1(c.field));
    EXPECT_EQ(column->Visible, c.visible) << c.field;
    EXPECT_EQ(column->Width, c.width) << c.field;
    const QStringList stored = Stored(grid, c.field);
    // ASSERT ends the case before index 1 or 3 is read from a value with fewer parts.
    ASSERT_EQ(stored.size(), 6) << c.field << ": " << stored.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(stored[1], QString::number(c.width)) << c.field;
    EXPECT_EQ(stored[3], c.visible ? QStringLiteral("1") : QStringLiteral("0")) << c.field;
  }
  EXPECT_TRUE(grid->AutoFitColWidths()); // put back as it was
}

TEST_F(SettingGridTest, ModalRunConfirmsTheSave) {
  TfrmTemplGN &target = Target();
  TdmMain dm;
  // The global data module pointer, which the modal run's save path reads; it is reset at the end
  // so it never points at the destroyed local.
  dmMain = &dm;
  const std::optional<testenv::DbLogon> logon = testenv::OwnerLogon();
  dm.ossnMain->LogonUsername = logon->user;
  dm.ossnMain->LogonPassword = logon->password;
  dm.ossnMain->LogonDatabase = QStringLiteral("/") + logon->database;
  dm.ossnMain->LogOn();
  const struct {
    const char *what;
    int result;
    bool nameVisible;
    int messages;
  } cases[] = {
      {"cancelled: nothing changes", mrCancel, false, 0},
      {"saved: applied and confirmed", mrOk, true, 1},
  };
  for (const auto &c : cases) {
    Stores.User->Shown.clear();
    bool reached = false;
    WhenShown(reached, [&](TfrmSettingGrid &Window) {
      Change(*Window.odsGridSettings, "NAME", "1", 150);
      Window.done(c.result);
    });
    // The fallback is declared before Execute so it is in place for the whole modal run.
    const TModalFallback fallback(mrCancel);
    // Cancel leaves NAME hidden and shows nothing; OK applies the change and shows one
    // confirmation.
    EXPECT_EQ(TfrmSettingGrid::Execute(target.dbgMain), c.result) << c.what;
    EXPECT_TRUE(reached) << c.what;
    EXPECT_EQ(target.dbgMain->ColumnByField(QStringLiteral("NAME"))->Visible, c.nameVisible)
        << c.what;
    ASSERT_EQ(Stores.User->Shown.size(), c.messages) << c.what;
    if (c.messages) {
      EXPECT_EQ(Stores.User->Shown[0].Text, QStringLiteral("Параметри збережено."));
    }
  }
  dmMain = nullptr;
}

// The width typed into the cell and left there when "Зберегти" is clicked is the one saved.
TEST_F(SettingGridTest, AWidthStillInTheEditorIsSavedByTheButton) {
  TfrmTemplGN &target = Target();
  TdmMain dm;
  dmMain = &dm;
  // Declared after dm, so it runs before dm is destroyed and also when an ASSERT below returns
  // early.
  const auto noDm = qScopeGuard([] { dmMain = nullptr; });
  LogOnAsOwner(*dm.ossnMain);
  Stores.User->Shown.clear();
  bool reached = false;
  WhenShown(reached, [](TfrmSettingGrid &Window) {
    TfrmSettingGrid *window = &Window;
    TOracleDataSet &settings = *window->odsGridSettings;
    for (settings.First(); !settings.Eof(); settings.Next())
      if (settings.FieldByName(QStringLiteral("FNAME"))->AsString() == u"NAME")
        break;
    TDBGridComboEh *grid = window->dbgMain;
    // The cursor stays on the NAME row found above while the width column is selected.
    grid->SetSelectedIndex(grid->ColumnByField(QStringLiteral("FWIDTH"))->Index());
    grid->setFocus();
    // The first key opens the editor holding "1", then "50" is typed after it: the cell reads
    // "150" and is never left before the button is clicked.
    QTest::keyClick(grid, Qt::Key_1);
    if (TDBGridInplaceEdit2 *editor = grid->InplaceEditor())
      QTest::keyClicks(editor, QStringLiteral("50"));
    QTest::mouseClick(window->bbtnSave, Qt::LeftButton);
  });
  const TModalFallback fallback(mrCancel);
  EXPECT_EQ(TfrmSettingGrid::Execute(target.dbgMain), mrOk);
  EXPECT_TRUE(reached);
  EXPECT_EQ(target.dbgMain->ColumnByField(QStringLiteral("NAME"))->Width, 150);
  ASSERT_EQ(Stores.User->Shown.size(), 1);
  EXPECT_EQ(Stores.User->Shown[0].Text, QStringLiteral("Параметри збережено."));
}

// A grid with every column hidden has no cell to right-click for these settings: the window
// refuses to hide them all (and says so), and a stored layout that hides them all is not taken.
TEST_F(SettingGridTest, EveryColumnHiddenIsNeverTheLayout) {
  TfrmTemplGN &target = Target();
  TDBGridComboEh *grid = target.dbgMain;
  // Hidden first, so hiding the four fields that have settings rows leaves no column visible.
  grid->ColumnByField(QStringLiteral("GONE"))->Visible = false;
  const auto visibility = [grid]() {
    QStringList shown;
    for (int i = 0; i < grid->ColumnCount(); ++i)
      shown << grid->Columns(i)->FieldName + (grid->Columns(i)->Visible ? "+" : "-");
    return shown;
  };
  const QStringList designed = {"ID+", "NAME-", "AMOUNT+", "CODE+", "GONE-"};
  ASSERT_EQ(visibility(), designed);

  auto settings = TfrmAnyForm::Create<TfrmSettingGrid>();
  settings->odsGridSettings->SetSession(Session.get());
  settings->TargetGrid = grid;
  settings->PrepareShowModal();
  for (const char *field : {"ID", "NAME", "AMOUNT", "CODE"})
    Change(*settings->odsGridSettings, field, "0", 70);
  Stores.User->Shown.clear();
  // The answer the warning dialog takes.
  Stores.User->Answers = {mrOk};
  // Refused as a whole: one warning and no column's visibility changes.
  EXPECT_FALSE(settings->SaveData());
  ASSERT_EQ(Stores.User->Shown.size(), 1);
  EXPECT_EQ(Stores.User->Shown[0].DlgType, mdtWarning);
  EXPECT_EQ(Stores.User->Shown[0].Text,
            QStringLiteral("Усі стовпчики приховати не можна: залиште видимим хоча б один. "
                           "Параметри не змінено."));
  EXPECT_EQ(visibility(), designed) << "nothing applied";

  // A layout stored with every column hidden (by another version of the window, say).
  const QString key = Commander().PreferenceKey();
  for (int i = 0; i < grid->ColumnCount(); ++i)
    grid->Columns(i)->Visible = false;
  // Stores a layout with every column hidden, whose visible part (index 3) reads "0".
  grid->SaveColumnsLayout(key);
  ASSERT_EQ(Stored(grid, "ID").value(3), QStringLiteral("0"));
  // The designed visibility is set back before restoring, so the check shows the stored all-hidden
  // layout was not taken.
  grid->ColumnByField(QStringLiteral("ID"))->Visible = true;
  grid->ColumnByField(QStringLiteral("AMOUNT"))->Visible = true;
  grid->ColumnByField(QStringLiteral("CODE"))->Visible = true;
  grid->RestoreColumnsLayout(key, grpColVisibleEh | grpColWidthsEh);
  EXPECT_EQ(visibility(), designed) << "the designed columns stay visible";
  // The view shows the ID column too, not only the column's Visible flag.
  EXPECT_FALSE(grid->isColumnHidden(grid->ColumnByField(QStringLiteral("ID"))->Index()));
}
