/*
 * Keeps, for every grid a form owns, which services it has: two-colour rows, export by Ctrl+E, a
 * stored column layout and a stored sort order. These settings are loaded from and saved under the
 * current user's registry. The commander finds the form's grids when it is built, records each one
 * in a TGridInfoList and styles it. Load then runs the layout and sort preferences for the chosen
 * grids, and SaveGrid or SaveAll writes them back. The sort order lives in the dataset's ORDER_BY
 * variable, must pass IsSafeOrderBy before use, and is mirrored in the grid's sort marks.
 */
#include "shared/class/cGridCommander.h"

#include "doa/OracleError.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "shared/class/cGridCommanderPopup.h"
#include "shared/class/cPreference.h"
#include "shared/form/fExportGrid.h"
#include "shared/form/uForms.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uDB.h"
#include "shared/util/uOraExceptions.h"
#include "shared/util/uRegistry.h"
#include "shared/util/uString.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The same name serves as the dataset variable holding the sort clause and as the registry value
// that stores it.
const QString orderByName = QStringLiteral("ORDER_BY");

// Joins key parts with exactly one backslash: "A" and "A\" both give "A\".
QString withBackslash(const QString &Part) {
  return Part.endsWith(QLatin1Char('\\')) ? Part : Part + QLatin1Char('\\');
}

// Copies a key with its values and sub-keys, then deletes the old one.
void moveKey(const QString &From, const QString &To) {
  TRegistry source(HKEY::HKEY_CURRENT_USER);
  // If either key cannot be opened, nothing is copied and From is not deleted.
  if (!source.OpenKeyReadOnly(From))
    return;
  TRegistry target(HKEY::HKEY_CURRENT_USER);
  if (!target.OpenKey(To, true))
    return;
  for (const QString &name : source.GetValueNames()) {
    // Only integer values keep their type; any other kind of value is rewritten as a string.
    if (source.GetDataType(name) == TRegDataType::rdInteger)
      target.WriteInteger(name, source.ReadInteger(name));
    else
      target.WriteString(name, source.ReadString(name));
  }
  // Sub-keys are moved, and so deleted, before From itself is deleted.
  for (const QString &sub : source.GetKeyNames())
    moveKey(withBackslash(From) + sub, withBackslash(To) + sub);
  source.CloseKey();
  TRegistry(HKEY::HKEY_CURRENT_USER).DeleteKey(From);
}

bool hasOrderBy(TOracleDataSet *DataSet) {
  // True only when the dataset's query declares an ORDER_BY variable. A null dataset has none.
  return DataSet && DataSet->VariableIndex(orderByName) >= 0;
}

bool sortStored(TDBGridEh *Grid) {
  // The sort order is stored only when title buttons and automatic sort marking are both on.
  return Grid->ColumnDefValues.TitleButton && (Grid->OptionsEh & dghAutoSortMarking);
}

} // namespace

// --- the list -------------------------------------------------------------------------------

TGridInfo *TGridInfoList::Add(TDBGridEh *Grid) {
  // The list owns each TGridInfo, and the returned pointer lives as long as the list. Adding the
  // same grid twice gives two entries.
  auto info = std::make_unique<TGridInfo>();
  info->Grid = Grid;
  FItems.push_back(std::move(info));
  return FItems.back().get();
}

int TGridInfoList::IndexOf(const TDBGridEh *Grid) const {
  // Grids are found by object name, not by pointer, so of two grids with the same name the first
  // entry is returned.
  return Grid ? IndexOfName(Grid->objectName()) : -1;
}

int TGridInfoList::IndexOfName(const QString &Name) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[size_t(i)]->Grid && FItems[size_t(i)]->Grid->objectName() == Name)
      return i;
  return -1;
}

// --- preferences ----------------------------------------------------------------------------

void TGridPrefCustom::Load(TDBGridEh *Grid) {
  // Both Load overrides call this first, so a null grid stops them by Abort before any registry
  // access.
  if (!Grid)
    Abort();
}

void TGridPrefCustom::Save(TDBGridEh *Grid) {
  if (!Grid)
    Abort();
}

void TGridPrefLayout::MoveOldSettings(TDBGridEh *Grid) {
  // The old place is OldFormKey followed by the owner's class name and the grid's name. Its key
  // moves under GridKey only when it exists.
  const QString oldKey = OldFormKey + Grid->OwnerClassName() + Grid->objectName();
  if (TRegistry(HKEY::HKEY_CURRENT_USER).KeyExists(oldKey))
    moveKey(oldKey, Commander->GridKey(Grid));
}

void TGridPrefLayout::Load(TDBGridEh *Grid) {
  TGridPrefCustom::Load(Grid);
  MoveOldSettings(Grid);
  const QString key = Commander->PreferenceKey();
  TRegistry reg(HKEY::HKEY_CURRENT_USER);
  // The grid's sub-key is looked up below the key just opened: the preference key may be a
  // path relative to the hive's root, which would not resolve a second time from there.
  if (reg.OpenKeyReadOnly(key) && reg.KeyExists(Grid->OwnerClassName() + Grid->objectName())) {
    // Layout is restored only when a sub-key for this grid exists, so a first run keeps the
    // designed columns.
    Grid->RestoreColumnsLayout(key, grpColIndexEh | grpColWidthsEh | grpColVisibleEh |
                                        grpRowHeightEh | grpDropDownRowsEh | grpDropDownWidthEh);
    Grid->RestoreColumnsLayout(key, grpColWidthsEh);
  }
  if (!ShowAllColumns) {
    // Columns without a caption of their own stay out of sight of users who are not
    // administrators.
    for (int i = 0; i < Grid->ColumnCount(); ++i) {
      TColumnEh *c = Grid->Columns(i);
      // For example, a column bound to CODE whose caption is also CODE is hidden from users who
      // are not administrators.
      if (!c->FieldName.isEmpty() && c->FieldName == c->Title.Caption)
        c->Visible = false;
    }
    // Rebuilds the grid so the hidden columns take effect.
    Grid->RecreateWnd();
  }
}

void TGridPrefLayout::Save(TDBGridEh *Grid) {
  TGridPrefCustom::Save(Grid);
  Grid->SaveColumnsLayout(Commander->PreferenceKey());
}

void TGridPrefSort::MoveOldSettings(TDBGridEh *Grid) {
  // The old form key is searched first, then the preference key. The value is moved from the first
  // key that has it to the grid's own key, and nothing happens when neither has it.
  QString from = OldFormKey;
  TRegistry reg(HKEY::HKEY_CURRENT_USER);
  if (!(reg.OpenKeyReadOnly(from) && reg.ValueExists(orderByName))) {
    from = Commander->PreferenceKey();
    reg.CloseKey();
    if (!(reg.OpenKeyReadOnly(from) && reg.ValueExists(orderByName)))
      return;
  }
  const QString value = reg.ReadString(orderByName);
  reg.CloseKey();
  TRegistry writer(HKEY::HKEY_CURRENT_USER);
  // The value is deleted from the key it came from; OpenKey with false does not create that key.
  if (writer.OpenKey(from, false))
    writer.DeleteValue(orderByName);
  RegWriteString(HKEY::HKEY_CURRENT_USER, Commander->GridKey(Grid), orderByName, true, value);
}

void TGridPrefSort::Save(TDBGridEh *Grid) {
  TGridPrefCustom::Save(Grid);
  TOracleDataSet *ds = Grid->DataSet();
  // Nothing is written unless the query has ORDER_BY and the grid keeps sort marks, so grids
  // without sorting leave no value behind.
  if (!hasOrderBy(ds) || !sortStored(Grid))
    return;
  RegWriteString(HKEY::HKEY_CURRENT_USER, Commander->GridKey(Grid), orderByName, true,
                 ds->GetVariable(orderByName).toString());
}

void TGridPrefSort::Load(TDBGridEh *Grid) {
  TGridPrefCustom::Load(Grid);
  TOracleDataSet *ds = Grid->DataSet();
  if (!ds)
    return;
  // Older settings are moved before the read, so the value they held is the one read next.
  MoveOldSettings(Grid);
  QString s = RegReadString(HKEY::HKEY_CURRENT_USER, Commander->GridKey(Grid), orderByName);
  // An empty stored value falls back to the default ApplySort recorded, if any, and that default
  // is also put back into the query. Otherwise the query's current clause is used.
  if (s.isEmpty() && hasOrderBy(ds)) {
    TGridInfo *info = Commander->Info(Grid);
    if (info && info->HasDefaultOrderBy) {
      s = info->DefaultOrderBy;
      ds->SetVariable(orderByName, s);
    } else {
      s = ds->GetVariable(orderByName).toString();
    }
  }
  if (sortStored(Grid))
    ApplySort(Grid, s);
}

// Splits a clause into field names and direction texts. For "ORDER BY t.NAME DESC, CODE", Fields
// gets NAME and CODE, and Directions gets " DESC" and an empty string. The scan starts after the
// first "BY" found in the text, in any case.
void ParseOrderBy(const QString &S, QStringList &Fields, QStringList &Directions) {
  const qsizetype by = S.toUpper().indexOf(QStringLiteral("BY"));
  if (by < 0)
    return;
  qsizetype i = by + 2;
  const qsizetype n = S.size();
  while (i < n) {
    while (i < n && S[i] == QLatin1Char(' '))
      ++i;
    if (i >= n)
      break;
    qsizetype end = i;
    while (end < n && S[end] != QLatin1Char(' ') && S[end] != QLatin1Char(','))
      ++end;
    const QString token = S.mid(i, end - i);
    const qsizetype dot = token.indexOf(QLatin1Char('.'));
    // A prefix up to the first dot is dropped, unless the dot is the token's last character.
    Fields.append(dot >= 0 && dot + 1 < token.size() ? token.mid(dot + 1) : token);
    qsizetype comma = S.indexOf(QLatin1Char(','), end);
    if (comma < 0)
      comma = n;
    Directions.append(S.mid(end, comma - end));
    i = comma + 1;
  }
}

// Accepts only "ORDER BY" followed by comma-separated terms. Each term is a number, a name
// (optionally with one qualifier) or a quoted name, with optional ASC or DESC and NULLS FIRST or
// LAST. "ORDER BY 2 DESC, a.NAME NULLS LAST" passes, "ORDER BY UPPER(NAME)" fails, and a blank
// text passes.
bool IsSafeOrderBy(const QString &S) {
  if (S.trimmed().isEmpty())
    return true;
  static const QRegularExpression clause(QStringLiteral(R"(^\s*ORDER\s+BY\s+(.*)$)"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression term(
      QStringLiteral(R"re(^\s*(?:\d+|[A-Za-z_][\w$#]*(?:\.[A-Za-z_][\w$#]*)?|"[^"]+"))re"
                     R"re((?:\s+(?:ASC|DESC))?(?:\s+NULLS\s+(?:FIRST|LAST))?\s*$)re"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = clause.match(S);
  if (!m.hasMatch())
    return false;
  // The terms are split at every comma, so a quoted name that contains a comma is split apart and
  // fails.
  for (const QString &t : m.captured(1).split(QLatin1Char(',')))
    if (!term.match(t).hasMatch())
      return false;
  return true;
}

// Removes one term with its qualifier, direction and separator. Removing NAME from "ORDER BY
// t.NAME DESC, CODE" gives "ORDER BY CODE". Removing CODE from "ORDER BY NAME, CODE" gives "ORDER
// BY NAME". Removing the only term leaves an empty text.
QString RemoveOrderByTerm(const QString &S, const QString &FieldName) {
  QString s = S;
  // The first case-sensitive occurrence anywhere in the text is taken, even inside another word.
  qsizetype p = s.indexOf(FieldName);
  if (p < 0)
    return s;
  if (p > 0 && s[p - 1] == QLatin1Char('.'))
    while (p > 0 && s[p - 1] != QLatin1Char(' ') && s[p - 1] != QLatin1Char(','))
      --p;
  const qsizetype comma = s.indexOf(QLatin1Char(','), p);
  if (comma >= 0) {
    qsizetype end = comma + 1;
    if (end < s.size() && s[end] == QLatin1Char(' '))
      ++end;
    s.remove(p, end - p);
  } else {
    while (p > 0 && (s[p - 1] == QLatin1Char(' ') || s[p - 1] == QLatin1Char(',')))
      --p;
    s.truncate(p);
  }
  if (s.trimmed().toUpper() == QStringLiteral("ORDER BY"))
    s.clear();
  return s;
}

void TGridPrefSort::ApplySort(TDBGridEh *Grid, QString S) {
  TOracleDataSet *ds = Grid->DataSet();
  // An empty clause only clears the marks; the query's variable stays as it was.
  if (S.isEmpty()) {
    Grid->ClearSortMarks();
    return;
  }
  if (!hasOrderBy(ds))
    return;
  QStringList fields, directions;
  ParseOrderBy(S, fields, directions);
  // Leading blanks are dropped so that the text stored below starts with ORDER.
  while (!S.isEmpty() && S.front().isSpace())
    S.remove(0, 1);
  struct TMark {
    int Column;
    QString Direction;
  };
  QList<TMark> marks;
  bool changed = false;
  // Each parsed name marks every column whose field, sort field or lookup field matches it. A name
  // that matches no column and no dataset field is removed from the clause.
  for (int t = 0; t < fields.size(); ++t) {
    const QString &name = fields[t];
    bool matched = false;
    for (int c = 0; c < Grid->ColumnCount(); ++c) {
      TColumnEh *column = Grid->Columns(c);
      bool match = column->FieldName.compare(name, Qt::CaseInsensitive) == 0;
      if (auto *sortColumn = dynamic_cast<TDBGridSortColumnEh *>(column))
        match = match || (!sortColumn->SortFieldName.isEmpty() &&
                          sortColumn->SortFieldName.compare(name, Qt::CaseInsensitive) == 0);
      if (TField *field = column->Field(); field && field->FieldKind == fkLookup)
        match = match ||
                name == (field->Name.endsWith(QStringLiteral("_LOOKUP")) ? field->LookupResultField
                                                                         : field->KeyFields);
      if (match) {
        marks.append({c, directions.value(t)});
        matched = true;
      }
    }
    if (!matched && !ds->FindField(name)) {
      S = RemoveOrderByTerm(S, name);
      changed = true;
    }
  }
  // The clause without the dropped terms replaces the stored value.
  if (changed)
    RegWriteString(HKEY::HKEY_CURRENT_USER, Commander->GridKey(Grid), orderByName, true, S);
  Grid->ClearSortMarks();
  int index = 0;
  for (const TMark &m : marks) {
    TColumnEh *column = Grid->Columns(m.Column);
    // A direction containing DESC gives smUpEh and any other gives smDownEh. SortIndex counts from
    // 1 in the clause's order.
    column->Title.SortMarker =
        m.Direction.contains(QStringLiteral("DESC"), Qt::CaseInsensitive) ? smUpEh : smDownEh;
    column->Title.SortIndex = ++index;
  }
  Grid->RecreateWnd();
  TGridInfo *info = Commander->Info(Grid);
  // Only the first call for a grid records a default. It is the query's clause before this call
  // changes it.
  if (info && !info->HasDefaultOrderBy) {
    info->DefaultOrderBy = ds->GetVariable(orderByName).toString();
    info->HasDefaultOrderBy = true;
  }
  // Taken before SetVariable below, so fallBack can put the clause back.
  const QString previous = ds->GetVariable(orderByName).toString();
  // A failed re-query leaves the dataset closed; the previous clause opens it again.
  const bool wasActive = ds->Active();
  // The filter is off while the data is refreshed and is restored afterwards, even when the
  // refresh throws.
  auto refresh = [ds]() {
    const bool filtered = ds->Filtered();
    ds->SetFiltered(false);
    try {
      RefreshKeepingRecord(*ds);
    } catch (...) {
      ds->SetFiltered(filtered);
      throw;
    }
    ds->SetFiltered(filtered);
  };
  // Restores the previous clause and refreshes only if the dataset was open. Save then writes that
  // restored clause into the registry in place of the refused one.
  auto fallBack = [&]() {
    MessageDlgEx(QStringLiteral("Не вдалось відновити налаштування сортування таблиці.") +
                     QLatin1Char('\r') +
                     QStringLiteral("Будуть встановлені налаштування за замовчанням"),
                 mdtWarning, MsgButtons({mbkOk}));
    ds->SetVariable(orderByName, previous);
    if (wasActive)
      refresh();
    Save(Grid);
    Grid->ClearSortMarks();
  };
  // A stored text that is more than a sort order never reaches the query: it is treated as a
  // clause the server refused.
  if (!IsSafeOrderBy(S)) {
    fallBack();
    return;
  }
  ds->SetVariable(orderByName, S);
  // A closed dataset only gets the variable; its next open uses it.
  if (!ds->Active())
    return;
  // Only database errors fall back to the previous clause; any other exception passes to the
  // caller.
  try {
    refresh();
  } catch (const TOracleErrorEx &) {
    fallBack();
  } catch (const EOracleError &) {
    fallBack();
  } catch (const EDatabaseError &) {
    fallBack();
  }
}

// --- the commander --------------------------------------------------------------------------

TGridCommander::TGridCommander(TfrmAnyForm &Owner, QObject *Preferences) : FOwner(Owner) {
  // Null when Preferences is not a TPreference; the grids then keep white rows and the designed
  // font.
  Preference = dynamic_cast<TPreference *>(Preferences);
  SortPref = std::make_unique<TGridPrefSort>(this);
  // Administrators see all columns; for others, columns captioned with their field name are hidden
  // on load.
  LayoutPref = std::make_unique<TGridPrefLayout>(this, Preference && Preference->IsAdmin);
  OddRowColor = 0xFFFFFF;
  EvenRowColor = 0xFFFFFF;
  if (Preference) {
    // A colour is taken only from a field that has a value.
    if (Preference->CL_GRID_STREAK && !Preference->CL_GRID_STREAK->AsString().isEmpty())
      EvenRowColor = TColor(Preference->CL_GRID_STREAK->AsInteger());
    if (Preference->CL_FOOTER && !Preference->CL_FOOTER->AsString().isEmpty())
      FooterColor = TColor(Preference->CL_FOOTER->AsInteger());
    // The font text is read here but applied per grid in AccountingGridsOfComponent, where a text
    // that does not parse is ignored.
    if (TField *font = Preference->FindField(QStringLiteral("GRID_FONT"))) {
      HasGridFont = true;
      GridFontText = font->AsString();
    }
  }
  registerGrids();
}

TGridCommander::TGridCommander(TfrmAnyForm &Owner) : FOwner(Owner) {
  SortPref = std::make_unique<TGridPrefSort>(this);
  // With no preferences object, every column is always shown.
  LayoutPref = std::make_unique<TGridPrefLayout>(this, true);
  OddRowColor = 0xFFFFFF;
  EvenRowColor = 15780518;
  FooterColor = 33023;
  registerGrids();
}

void TGridCommander::registerGrids() {
  FGrids = std::make_unique<TGridInfoList>();
  // Collected first: registering gives grids menus, which changes the form's children.
  QList<TDBGridEh *> found;
  // Grids are found among the components the form holds, and AccountingGridsOfComponent keeps only
  // those the form owns.
  ForEachComponentOfClass<TDBGridEh>(&FOwner, [&found](TDBGridEh *Grid) { found.append(Grid); });
  for (TDBGridEh *grid : found)
    AccountingGridsOfComponent(grid);
}

TGridCommander::~TGridCommander() = default;

TGridInfo *TGridCommander::Info(TDBGridEh *Grid) const {
  // No grid is known before registerGrids has built the list.
  if (!FGrids)
    return nullptr;
  const int i = FGrids->IndexOf(Grid);
  return i < 0 ? nullptr : FGrids->Items(i);
}

QString TGridCommander::GetBaseRegKey() {
  return Preference ? Preference->RegistryPath() : QString();
}

QString TGridCommander::GetFormRegKey() { return GetBaseRegKey() + FOwner.ClassName() + "\\"; }

QString TGridCommander::PreferenceKey() {
  // For base "SOFTWARE\X", class "TfrmA" and placement mode "Main", this gives
  // "SOFTWARE\X\TfrmA\Main\".
  return withBackslash(withBackslash(GetBaseRegKey()) + FOwner.ClassName()) +
         (FOwner.PlacementMode.endsWith(QLatin1Char('\\')) ? FOwner.PlacementMode
                                                           : FOwner.PlacementMode + "\\");
}

QString TGridCommander::GridKey(TDBGridEh *Grid) {
  // The owner's class name and the grid's name are joined without a separator, for example
  // "...\Main\TfrmAgrdData".
  return PreferenceKey() + Grid->OwnerClassName() + Grid->objectName();
}

void TGridCommander::AccountingGridsOfComponent(QObject *AComponent) {
  auto *grid = dynamic_cast<TDBGridEh *>(AComponent);
  // Anything that is not a grid owned by this form is ignored.
  if (!AComponent || !grid || grid->Owner() != &FOwner)
    return;
  TOVEK_ASSERT(grid, QStringLiteral("Розробнику, у TGridCommander.AccountingGridsOfComponent "
                                    "параметр AComponent повинен бути типу TDbGridEh."));
  // Added before RegisterGrid below, which needs the entry to exist.
  FGrids->Add(grid);
  grid->ColumnDefValues.EndEllipsis = true;
  grid->OptionsEh |= dghDrawMemoText;
  grid->Flat = true;
  grid->ShowHint = true;
  grid->ParentShowHint = false;
  grid->MultiLineTitles = true;
  grid->ColumnDefValues.ToolTips = true;
  for (int i = 0; i < grid->ColumnCount(); ++i) {
    TColumnEh *c = grid->Columns(i);
    c->EndEllipsis = true;
    // Tooltips only for columns bound to a field.
    c->ToolTips = !c->FieldName.isEmpty();
  }
  grid->FooterColor = FooterColor;
  if (HasGridFont) {
    try {
      TFont font;
      StrToFont(GridFontText, font);
      grid->setFont(font.Font);
    } catch (const Exception &) {
      // A damaged font setting leaves the grid its designed font.
    }
  }
  // The popup must exist before RegisterGrid, which finds its items by name to show them.
  TGridCommanderPopup::CreatePopup(grid);
  RegisterGrid(grid, AllGridOptions);
  grid->RecreateWnd();
}

void TGridCommander::RegisterGrid(TDBGridEh *Grid, TGridOptions Options) {
  TOVEK_ASSERT(FGrids, QStringLiteral("Розробнику, не ініціалізовано GridCommander при виклику "
                                      "RegisterGrid."));
  TGridInfo *info = Info(Grid);
  TOVEK_ASSERT(info, QStringLiteral("Грід не зареєстрований"));
  // Only options the grid does not have yet take effect. Registering export twice would otherwise
  // save the commander's own handler as the one to chain.
  const TGridOptions added = Options & ~info->Options;
  info->Options |= added;
  if (added & goDichromatic)
    ApplyDichromaticColor(Grid);
  if (added & goExport)
    hookKeyDown(*info);
  if (QMenu *menu = Grid->PopupMenu())
    for (const TPopupMenuItemInfo &item : cnstGridCommandPopupItems) {
      QAction *action = menu->findChild<QAction *>(item.Name);
      // Only hidden items are touched: one becomes visible when its option is among those just
      // added.
      if (action && !action->isVisible())
        action->setVisible(added & item.Option);
    }
}

void TGridCommander::UnRegister(TDBGridEh *Grid, TGridOptions Options) {
  TOVEK_ASSERT(FGrids, QStringLiteral("Розробнику, не ініціалізовано GridCommander при виклику "
                                      "UnRegister."));
  TGridInfo *info = Info(Grid);
  TOVEK_ASSERT(info, QStringLiteral("Грід не зареєстрований"));
  // Every item whose option is in Options is hidden, and every other item is shown.
  info->Options &= ~Options;
  if (Options & goDichromatic)
    UndoDichromaticColor(Grid);
  if (Options & goExport)
    unhookKeyDown(*info);
  if (QMenu *menu = Grid->PopupMenu())
    for (const TPopupMenuItemInfo &item : cnstGridCommandPopupItems)
      if (QAction *action = menu->findChild<QAction *>(item.Name))
        action->setVisible(!(Options & item.Option));
}

void TGridCommander::ApplyDichromaticColor(TDBGridEh *Grid) {
  TOVEK_ASSERT(Grid, QStringLiteral("Розробнику: в процедуру ApplyDichromaticColor передано nil "
                                    "замість AGrid"));
  Grid->OddRowColor = OddRowColor;
  Grid->EvenRowColor = EvenRowColor;
  Grid->viewport()->update();
}

void TGridCommander::UndoDichromaticColor(TDBGridEh *Grid) {
  TOVEK_ASSERT(Grid, QStringLiteral("Розробнику: в процедуру UndoDichromaticColor передано nil "
                                    "замість AGrid"));
  Grid->OddRowColor = 0xFFFFFF;
  Grid->EvenRowColor = 0xFFFFFF;
  Grid->viewport()->update();
}

void TGridCommander::hookKeyDown(TGridInfo &Info) {
  // The grid's previous handler is kept and called after the commander's own in gridKeyDown.
  Info.SavedOnKeyDown = Info.Grid->OnKeyDown;
  Info.Grid->OnKeyDown = [this](QObject *Sender, int &Key, Qt::KeyboardModifiers Shift) {
    gridKeyDown(Sender, Key, Shift);
  };
}

void TGridCommander::unhookKeyDown(TGridInfo &Info) {
  Info.Options &= ~goExport;
  Info.Grid->OnKeyDown = Info.SavedOnKeyDown;
  Info.SavedOnKeyDown = nullptr;
}

void TGridCommander::gridKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift) {
  auto *grid = dynamic_cast<TDBGridEh *>(Sender);
  TOVEK_ASSERT(grid, QStringLiteral("Sender is not TDbGridEh"));
  // Only Control held alone triggers the export, so Ctrl+Shift with the same key does not.
  if (Shift == Qt::ControlModifier && (Key == 69 || Key == 211))
    ExportGrid(grid);
  TGridInfo *info = Info(grid);
  TOVEK_ASSERT(info, QStringLiteral("Грід не зареєстрований"));
  // Key is left as it was: the grid's own handler still sees Ctrl+E.
  if (info->SavedOnKeyDown)
    info->SavedOnKeyDown(Sender, Key, Shift);
}

void TGridCommander::Load(const QStringList &Grids) {
  QList<QVariant> items;
  for (const QString &name : Grids)
    items.append(name);
  LoadItems(items);
}

void TGridCommander::LoadItems(const QList<QVariant> &Grids) {
  QStringList names;
  for (const QVariant &item : Grids) {
    // Grid pointers are reduced to their object names, so both forms choose grids by name.
    if (item.canConvert<QObject *>() && item.metaType().flags() & QMetaType::PointerToQObject) {
      auto *grid = dynamic_cast<TDBGridEh *>(item.value<QObject *>());
      TOVEK_ASSERT(grid, QStringLiteral("Розробнику, в TGridCommander.Load передано ні не грід, "
                                        "ні не стрінг: TObject"));
      names.append(grid->objectName());
    } else if (item.typeId() == QMetaType::QString) {
      names.append(item.toString());
    } else {
      TOVEK_ASSERT(false, QStringLiteral("Розробнику, в TGridCommander.Load передано ні не грід, "
                                         "ні не стрінг"));
    }
  }
  const QString formKey = GetFormRegKey();
  // Set before any preference loads, because MoveOldSettings reads OldFormKey.
  SortPref->OldFormKey = formKey;
  LayoutPref->OldFormKey = formKey;
  QList<TGridInfo *> chosen;
  for (int i = 0; i < FGrids->Count(); ++i) {
    TGridInfo *info = FGrids->Items(i);
    TDBGridEh *grid = info->Grid;
    if (!grid || !grid->DataSet())
      continue;
    // An empty list chooses every registered grid that has a dataset.
    if (!Grids.isEmpty() && !names.contains(grid->objectName()))
      continue;
    chosen.append(info);
  }
  // A damaged store is one warning for the window, which opens with its designed settings.
  WithSettingsStore([&]() {
    for (TGridInfo *info : chosen) {
      if (info->Options & goLayout)
        LayoutPref->Load(info->Grid);
      if (info->Options & goSort)
        SortPref->Load(info->Grid);
    }
  });
  // Columns the grid reports as service columns are made read-only once the preferences have run.
  for (TGridInfo *info : chosen)
    for (int c = 0; c < info->Grid->ColumnCount(); ++c)
      if (info->Grid->Columns(c)->IsService())
        info->Grid->Columns(c)->ReadOnly = true;
}

void TGridCommander::SaveGrid(TGridOptions Options, TDBGridEh *Grid) {
  TGridInfo *info = Info(Grid);
  if (!info)
    return;
  // Only options that are both requested and registered for the grid are saved.
  const TGridOptions both = Options & info->Options;
  if (both & goSort)
    SortPref->Save(Grid);
  if (both & goLayout)
    LayoutPref->Save(Grid);
}

void TGridCommander::SaveAll(int Options) {
  // Does nothing when the grid list has not been built.
  for (int i = 0; FGrids && i < FGrids->Count(); ++i)
    SaveGrid(TGridOptions(Options), FGrids->Items(i)->Grid);
}

TGridCommanderNoPreferences::TGridCommanderNoPreferences(TfrmAnyForm &Owner)
    : TGridCommander(Owner) {}

QString TGridCommanderNoPreferences::GetFormRegKey() {
  // A key name that is never written, so the moves of old settings find nothing under it.
  return QStringLiteral("SOME_NOT_EXISTING_REG_KEY");
}

QString TGridCommanderNoPreferences::GetBaseRegKey() {
  // The program's path without its extension, folders as sub-keys.
  const QFileInfo program(QCoreApplication::applicationFilePath());
  // A program at /opt/app/bin/tool.bin gives "opt\app\bin\tool", which is appended with a closing
  // backslash to the fixed prefix.
  QString path = program.path() + QLatin1Char('/') + program.completeBaseName();
  path.replace(QLatin1Char('/'), QLatin1Char('\\'));
  while (path.startsWith(QLatin1Char('\\')))
    path.remove(0, 1);
  return QStringLiteral("SOFTWARE\\DALMEK\\") + withBackslash(path);
}

TGridCommander *TGridCommanderUtils::GetGridCommander(QWidget *Control) {
  // Null when the control's top-level window is not a TfrmAnyForm or the form's commander is of
  // another type.
  auto *form = Control ? qobject_cast<TfrmAnyForm *>(Control->window()) : nullptr;
  return form ? dynamic_cast<TGridCommander *>(form->GridCommander.get()) : nullptr;
}

void InstallGridCommander() {
  SetGridCommanderFactory(
      [](TfrmAnyForm &Form, QObject *Preferences) -> std::unique_ptr<IGridCommander> {
        // A form with a preferences object gets stored settings under that object's path; one
        // without gets keys derived from the program's path.
        if (Preferences)
          return std::make_unique<TGridCommander>(Form, Preferences);
        return std::make_unique<TGridCommanderNoPreferences>(Form);
      });
}

namespace {
// Every program that has a grid window links this unit, and so gets the commander.
const bool installed = (InstallGridCommander(), true);
} // namespace
