/*
 * Builds the column settings window of another grid: an in-memory table with one row per column of
 * the target grid, filled just before the window is shown and read back when the user saves. The
 * table rests on a query that returns no rows, with cached updates and no commit on post, so the
 * rows appended later live only in the data set. Execute sets TargetGrid before showing,
 * PrepareShowModal fills the table, and SaveData needs both. Saving refuses a layout with every
 * column hidden. Otherwise it applies visibility and width, rebuilds the grid and lets the target
 * window's grid commander store the layout when it keeps settings.
 */
#include "shared/form/fSettingGrid.h"

#include "shared/form/FltButtons.h"
#include "shared/lib/OracleDataSetEx.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libDialogs.h"

#include <QSet>
#include <algorithm>

// The select only gives the data set its six fields and their types: the text literals make text
// columns, trunc(1) a numeric width, and "where 1=0" keeps the result empty.
const char *const TfrmSettingGrid::GridSettingsSQL =
    "select 'string_field' fvisible, 'string_field' fcaption, 'string_field' fname, "
    "'string_field' fvalue, trunc(1) fwidth, null::text rowid\n"
    "from dual\n"
    "where 1=0";

TfrmSettingGrid::TfrmSettingGrid(QWidget *Parent) : TfrmTemplGN(Parent) {
  setObjectName(QStringLiteral("frmSettingGrid"));
  setWindowTitle(QStringLiteral("Налаштування таблиці ..."));
  resize(595, 266);
  setMinimumSize(595, 266);
  dbnMain->setVisible(false);
  // odsGridSettings is taken as a raw pointer before ownership of the data set moves to the form
  // through SetOwnedDataSet.
  auto ds = std::make_unique<TOracleDataSetEx>();
  odsGridSettings = ds.get();
  if (dmMain)
    ds->SetSession(dmMain->ossnMain);
  ds->SetSQL(QString::fromLatin1(GridSettingsSQL));
  ds->CachedUpdates = true;
  ds->LockingMode = lmNone;
  ds->CommitOnPost = false;
  ds->UpdatingTable = QStringLiteral("dual");
  SetOwnedDataSet(std::move(ds));
  dbgMain->Options = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines;
  dbgMain->AllowedSelections = 0;
  dbgMain->ColumnDefValues.TitleButton = false;
  dbgMain->OptionsEh &= ~(dghAutoSortMarking | dghMultiSortMarking);
  dbgMain->MultiLineTitles = true;
  dbgMain->SetAutoFitColWidths(true);
  // Only FVISIBLE and FWIDTH stay editable. The check box's key values "1" and "0" are the strings
  // PrepareShowModal writes and SaveData reads back as the integer 1 or not.
  TColumnEh *visible =
      dbgMain->AddColumn(QStringLiteral("FVISIBLE"), QStringLiteral("Показати"), 67);
  visible->Checkboxes = true;
  visible->KeyList = {QStringLiteral("1"), QStringLiteral("0")};
  dbgMain->AddColumn(QStringLiteral("FCAPTION"), QStringLiteral("Назва"), 152)->ReadOnly = true;
  dbgMain->AddColumn(QStringLiteral("FNAME"), QStringLiteral("Поле"), 135)->ReadOnly = true;
  dbgMain->AddColumn(QStringLiteral("FVALUE"), QStringLiteral("Значення"), 131)->ReadOnly = true;
  dbgMain->AddColumn(QStringLiteral("FWIDTH"), QStringLiteral("Ширина стовпчика"), 64);
  // The earlier key handler is captured so the new one takes only an unmodified Tab (key code 9).
  // That Tab moves the focus to the save button, and Key is zeroed so the grid does not act on it.
  // Every other key goes on to the earlier handler, if there was one.
  auto previous = dbgMain->OnKeyDown;
  dbgMain->OnKeyDown = [this, previous](QObject *S, int &Key, Qt::KeyboardModifiers Shift) {
    if (Key == 9 && Shift == Qt::NoModifier) {
      bbtnSave->setFocus();
      Key = 0;
      return;
    }
    if (previous)
      previous(S, Key, Shift);
  };
}

bool TfrmSettingGrid::IsAdministrator() const {
  // Without a preference object (this program's case) the user sees every column, as the
  // grid commander shows hidden columns to such users too.
  return !Preference || Preference->IsAdministrator();
}

// The commander stops serving this window's own settings grid in layout, restore-default and
// export.
void TfrmSettingGrid::GridCommanderCreated() {
  TfrmTemplGN::GridCommanderCreated();
  if (GridCommander)
    GridCommander->UnRegister(dbgMain, goLayout | goRestoreDefault | goExport);
}

void TfrmSettingGrid::PrepareShowModal() {
  TfrmTemplGN::PrepareShowModal();
  // Closing and reopening starts again from the empty query result, so rows appended in an earlier
  // showing are not kept.
  odsGridSettings->Close();
  odsGridSettings->Open();
  const bool admin = IsAdministrator();
  if (TColumnEh *name = dbgMain->ColumnByField(QStringLiteral("FNAME")))
    name->Visible = admin;
  // With no target grid, or one without a data set, the loop never runs and the table stays empty.
  // Columns with no field, and service columns for non-administrators, get no row. FVALUE holds
  // the current record's value as text.
  TOracleDataSet *target = TargetGrid ? TargetGrid->DataSet() : nullptr;
  for (int i = 0; target && i < TargetGrid->ColumnCount(); ++i) {
    TColumnEh *column = TargetGrid->Columns(i);
    TField *field = column->Field();
    if (!field)
      continue;
    if (!admin && column->IsService())
      continue;
    odsGridSettings->Append();
    odsGridSettings->FieldByName(QStringLiteral("FVISIBLE"))
        ->SetAsString(column->Visible ? QStringLiteral("1") : QStringLiteral("0"));
    odsGridSettings->FieldByName(QStringLiteral("FCAPTION"))
        ->SetAsString(column->Title.Caption.isEmpty() ? field->FieldName : column->Title.Caption);
    odsGridSettings->FieldByName(QStringLiteral("FNAME"))->SetAsString(column->FieldName);
    odsGridSettings->FieldByName(QStringLiteral("FVALUE"))->SetAsString(field->AsString());
    odsGridSettings->FieldByName(QStringLiteral("FWIDTH"))->SetAsFloat(column->Width);
    odsGridSettings->Post();
  }
  // Appending leaves the cursor on the last row; the table is moved to its first row unless it is
  // empty.
  if (odsGridSettings->Active() && !odsGridSettings->IsEmpty())
    odsGridSettings->First();
  dbgMain->DataChanged();
}

bool TfrmSettingGrid::SaveData() {
  TOracleDataSet *ds = odsGridSettings;
  // A check box clicked but not yet posted leaves the data set editing; posting first makes that
  // last change count.
  if (ds->State() != dsBrowse)
    ds->Post();
  // Every column hidden leaves an empty grid with no cell to right-click for these settings:
  // the user is told, and the columns stay as they are.
  QSet<TColumnEh *> hidden;
  // The hidden set starts from every column hidden now, including those with no row here, and each
  // row then overrides its own column. Example: three columns, a hidden service column not listed,
  // and the user unchecks the other two, so the set reaches 3 and the save is refused.
  for (int i = 0; i < TargetGrid->ColumnCount(); ++i)
    if (!TargetGrid->Columns(i)->Visible)
      hidden.insert(TargetGrid->Columns(i));
  for (ds->First(); !ds->Eof(); ds->Next())
    if (TColumnEh *column =
            TargetGrid->ColumnByField(ds->FieldByName(QStringLiteral("FNAME"))->AsString())) {
      if (ds->FieldByName(QStringLiteral("FVISIBLE"))->AsInteger() == 1)
        hidden.remove(column);
      else
        hidden.insert(column);
    }
  // Without the ColumnCount check, a grid with no columns would match an empty set (0 == 0) and be
  // refused.
  if (TargetGrid->ColumnCount() > 0 && hidden.size() == TargetGrid->ColumnCount()) {
    MessageDlgEx(QStringLiteral("Усі стовпчики приховати не можна: залиште видимим хоча б "
                                "один. Параметри не змінено."),
                 mdtWarning, MsgButtons({mbkOk}));
    return false;
  }
  // Widths are assigned with auto-fit off, and the former setting returns before RecreateWnd
  // rebuilds the grid.
  const bool autoFit = TargetGrid->AutoFitColWidths();
  TargetGrid->SetAutoFitColWidths(false);
  for (ds->First(); !ds->Eof(); ds->Next()) {
    TColumnEh *column =
        TargetGrid->ColumnByField(ds->FieldByName(QStringLiteral("FNAME"))->AsString());
    if (!column)
      continue;
    column->Visible = ds->FieldByName(QStringLiteral("FVISIBLE"))->AsInteger() == 1;
    // A typed width is taken within the bounds a stored one is: the column stays on the
    // screen and can be grabbed.
    column->Width = int(std::clamp<qint64>(ds->FieldByName(QStringLiteral("FWIDTH"))->AsInteger(),
                                           MinColumnWidth, MaxColumnWidth));
  }
  TargetGrid->SetAutoFitColWidths(autoFit);
  TargetGrid->RecreateWnd();
  // The columns are changed on the screen whether or not the layout can be stored.
  const auto *form = qobject_cast<TfrmAnyForm *>(TargetGrid->window());
  if (IGridCommander *commander = form ? form->GridCommander.get() : nullptr;
      commander && commander->KeepsSettings())
    return WithSettingsStore([&]() { commander->SaveGrid(goLayout, TargetGrid); });
  return true;
}

// SaveData runs only after OK. A refused save shows no "saved" message, yet mrOk is still
// returned. The form is destroyed when form goes out of scope on return.
int TfrmSettingGrid::Execute(TDBGridEh *Grid) {
  auto form = TfrmAnyForm::Create<TfrmSettingGrid>();
  form->TargetGrid = Grid;
  const int result = form->ShowModal();
  if (result == mrOk && form->SaveData())
    MessageDlgEx(QStringLiteral("Параметри збережено"), mdtInformation, MsgButtons({mbkOk}));
  return result;
}
