/*
 * Data-aware table grid built on QTableView. TDataSource chains closures into a dataset's After
 * events and re-emits them as Qt signals; TDBGridEh reacts by reloading its model, redrawing one
 * row or moving its current cell. TDBGridEhModel reads each cell straight from the dataset by
 * record number and takes the edit buffer for the row being edited or inserted. A row change in
 * the view moves the dataset through GotoRow, and FSyncing keeps the two from feeding each other.
 * TDBGridComboEh adds its own cell editor with a drop-down list or calendar, character filters and
 * a cell selection keyed by bookmark text.
 */
#include "shared/grid/DBGridEh.h"

#include "shared/util/UtilsShared.h"
#include "shared/util/uRegistry.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <algorithm>
#include <climits>

// Red sits in the low byte, green in the next and blue in the third: 0x00FF8000 gives red 0x00,
// green 0x80, blue 0xFF.
QColor ColorToQColor(TColor Color) {
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

// Turns a Qt key into the numeric codes the grid and its handlers compare against, such as 46 for
// Delete, 13 for Enter and 113 for F2. Letters map to their uppercase character codes. A key with
// no mapping gives 0, which callers treat as no grid key.
int VirtualKeyOfEvent(const QKeyEvent &Event) {
  const int key = Event.key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    return 'A' + (key - Qt::Key_A);
  // Keypad digits and top-row digits get different codes: keypad 5 gives 101, top-row 5 gives 53.
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return (Event.modifiers() & Qt::KeypadModifier) ? 96 + (key - Qt::Key_0)
                                                    : '0' + (key - Qt::Key_0);
  switch (key) {
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return 9;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return 13;
  case Qt::Key_Backspace:
    return 8;
  case Qt::Key_Delete:
    return 46;
  case Qt::Key_Insert:
    return 45;
  case Qt::Key_Escape:
    return 27;
  case Qt::Key_Space:
    return 32;
  case Qt::Key_Asterisk:
    return 106;
  case Qt::Key_Left:
    return 37;
  case Qt::Key_Up:
    return 38;
  case Qt::Key_Right:
    return 39;
  case Qt::Key_Down:
    return 40;
  case Qt::Key_F2:
    return 113;
  default:
    return 0;
  }
}

// Only Shift, Control and Alt are kept, so a keypad key still compares equal to Qt::NoModifier in
// GridKey.
Qt::KeyboardModifiers ShiftStateOfEvent(const QKeyEvent &Event) {
  Qt::KeyboardModifiers mods =
      Event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  // Qt reports Shift+Tab as a key of its own.
  if (Event.key() == Qt::Key_Backtab)
    mods |= Qt::ShiftModifier;
  return mods;
}

// A row identifier wins; otherwise the record number is used, as "#7"; with neither, the text is
// empty.
QString BookmarkText(const TBookmark &Bookmark) {
  if (!Bookmark.RowId.isEmpty())
    return Bookmark.RowId;
  return Bookmark.RecNo > 0 ? QStringLiteral("#%1").arg(Bookmark.RecNo) : QString();
}

// --- the data source ------------------------------------------------------------------------

TDataSource::TDataSource(QObject *Parent) : QObject(Parent) {}

// Clearing the shared token turns every closure that chain() left in the dataset's events into a
// pass-through that calls only the handler it wrapped.
TDataSource::~TDataSource() {
  if (FToken)
    *FToken = nullptr;
}

namespace {

// QLineEdit's own default limit.
constexpr int kLineEditMaxLength = 32767;
// What a stored layout may set: a row shows at least a line of small text and at most a
// screenful.
constexpr int kMinRowHeight = 8;
constexpr int kMaxRowHeight = 400;
// Upper bounds for the row lines and drop-down rows a stored layout may set; RestoreColumnsLayout
// clamps to them.
constexpr int kMaxRowLines = 20;
constexpr int kMaxDropDownRows = 100;

// What an event tells the grid: the data changed, the current record moved, or one record was
// changed (which a loop over the records with the controls disabled does once per record).
enum class TNotice { Data, Position, Record };

// Replaces Event with a closure that first runs the handler it held and then tells the source. It
// keeps only a weak pointer to the token, so the dataset never keeps the source's token alive.
// Once the source clears or drops its token, the closure only forwards to the previous handler.
// Each attach adds one more layer, and the layers of earlier attaches stay in place as
// pass-throughs.
void chain(TDataSetNotifyEvent &Event, const std::shared_ptr<TDataSource *> &Token,
           TNotice Notice) {
  TDataSetNotifyEvent previous = Event;
  std::weak_ptr<TDataSource *> weak = Token;
  Event = [previous, weak, Notice](TOracleDataSet &DataSet) {
    if (previous)
      previous(DataSet);
    // A loop that fills or changes many records with the controls disabled would have the grid
    // read all records again per record; it tells the grid once when done.
    if (Notice == TNotice::Record && DataSet.ControlsDisabled())
      return;
    // Locking fails once the source has dropped its token; a null inside means the source cleared
    // it, on detach or destruction.
    if (auto token = weak.lock())
      if (TDataSource *source = *token) {
        if (Notice == TNotice::Position)
          Q_EMIT source->positionChanged();
        else if (Notice == TNotice::Record)
          Q_EMIT source->recordChanged();
        else
          source->DataChanged();
      }
  };
}

} // namespace

// Attaching the same dataset again returns early, so its hooks are not chained twice.
void TDataSource::SetDataSet(TOracleDataSet *DataSet) {
  if (FDataSet == DataSet)
    return;
  // Hooks left in the old dataset become pass-through.
  if (FToken)
    *FToken = nullptr;
  FDataSet = DataSet;
  FToken.reset();
  if (DataSet) {
    // Each dataset gets a fresh token. Closures chained into an earlier dataset hold the old
    // token, which was cleared above, so only this dataset's events reach the source.
    FToken = std::make_shared<TDataSource *>(this);
    // Open, close, delete and cancel can change which records exist and need a full reload. Post,
    // insert and edit touch one record, which the grid may redraw alone. A scroll only moves the
    // current row.
    for (TDataSetNotifyEvent *e :
         {&DataSet->AfterOpen, &DataSet->AfterClose, &DataSet->AfterDelete, &DataSet->AfterCancel})
      chain(*e, FToken, TNotice::Data);
    for (TDataSetNotifyEvent *e : {&DataSet->AfterPost, &DataSet->AfterInsert, &DataSet->AfterEdit})
      chain(*e, FToken, TNotice::Record);
    chain(DataSet->AfterScroll, FToken, TNotice::Position);
  }
  // Also emitted when the dataset becomes null, so a connected grid reloads and shows no rows.
  DataChanged();
}

void TDataSource::DataChanged() { Q_EMIT dataSetChanged(); }

// Runs Work with the dataset's scroll handlers taken away, so moving through records fires neither
// BeforeScroll nor the grid's position notice. The handlers are put back after Work, and also
// before an exception from it is rethrown. Handlers that Work itself sets on these two events are
// overwritten by the saved ones.
void WithoutScrollEvents(TOracleDataSet &DataSet, const std::function<void()> &Work) {
  TDataSetNotifyEvent before = std::move(DataSet.BeforeScroll);
  TDataSetNotifyEvent after = std::move(DataSet.AfterScroll);
  DataSet.BeforeScroll = nullptr;
  DataSet.AfterScroll = nullptr;
  try {
    Work();
  } catch (...) {
    DataSet.BeforeScroll = std::move(before);
    DataSet.AfterScroll = std::move(after);
    throw;
  }
  DataSet.BeforeScroll = std::move(before);
  DataSet.AfterScroll = std::move(after);
}

// --- columns --------------------------------------------------------------------------------

TColumnEh::TColumnEh(TDBGridEh *Grid) : FGrid(Grid) {}
TColumnEh::~TColumnEh() = default;

// Linear search of the grid's list; -1 when the grid no longer holds this column, and
// TDBGridInplaceEdit2::GetColumn then falls back to the selected column.
int TColumnEh::Index() const {
  for (int i = 0; i < FGrid->ColumnCount(); ++i)
    if (FGrid->Columns(i) == this)
      return i;
  return -1;
}

// A date or datetime field gets the button, for a calendar, even without a pick list.
bool TColumnEh::HasEditButton() const {
  const TField *field = Field();
  return HasList() || AlwaysShowEditButton ||
         (field && (field->DataType() == ftDate || field->DataType() == ftDateTime));
}

// Example: field NAME with caption "NAME *" is cut at the star to "NAME", which equals FieldName,
// so the column is a service one; the caption "Name of client" is not. RestoreColumnsLayout never
// shows a service column that the design hid.
bool TColumnEh::IsService() const {
  const TField *field = Field();
  if (!field || (field->DataType() != ftString && field->DataType() != ftMemo))
    return false;
  // The dataset keeps no labels; the column's title is the label the user sees.
  QString label = Title.Caption.isEmpty() ? field->FieldName : Title.Caption;
  const qsizetype star = label.indexOf(QLatin1Char('*'));
  if (star >= 0)
    label = label.left(star).trimmed();
  return label == FieldName.trimmed();
}

// Looked up by name on every call, so a column follows the dataset's current fields. Null without
// a dataset, with an empty name, or when FindField finds nothing.
TField *TColumnEh::Field() const {
  TOracleDataSet *ds = FGrid->DataSet();
  return ds && !FieldName.isEmpty() ? ds->FindField(FieldName) : nullptr;
}

// KeyList holds stored values and PickList the texts shown, position for position. With keys
// {"1","2"} and picks {"Yes","No"}, "2" shows as "No". An unlisted value, or a key with no pick at
// its position, shows as it is.
QString TColumnEh::DisplayFor(const QString &Value) const {
  if (PickList.isEmpty() || KeyList.isEmpty())
    return Value;
  const qsizetype i = KeyList.indexOf(Value);
  return i >= 0 && i < PickList.size() ? PickList[i] : Value;
}

// --- the model ------------------------------------------------------------------------------

class TDBGridEhModel : public QAbstractTableModel {
public:
  // Parented to the grid, which therefore owns it.
  explicit TDBGridEhModel(TDBGridEh *Grid) : QAbstractTableModel(Grid), FGrid(Grid) {}

  // The rows are the dataset's visible records, read where they stand: the grid keeps no copy
  // of them (a copy of 100,000 records took tens of seconds and 600 MiB, and was made again
  // for every record posted; read in place, grid_bench opens them in 1.3 s with the whole
  // program at 82 MiB, and a post takes 1 ms as with 10,000).
  void Reload() {
    // A reset tells the view that every row may have changed. The key cache is dropped inside the
    // reset, and the shape (row count and insert row) is recorded afterwards for RecordChanged to
    // compare against.
    beginResetModel();
    FKeysValid = false;
    endResetModel();
    FShownRows = rowCount();
    FShownInsert = inserting();
  }

  // One record changed (edited, posted) where it stands: its row is drawn again. False when
  // the rows moved or their number changed, which needs a Reload.
  bool RecordChanged() {
    if (rowCount() != FShownRows || inserting() != FShownInsert)
      return false;
    FKeysValid = false; // a posted record may have a new row identifier
    TOracleDataSet *ds = FGrid->DataSet();
    // RecNo is 1-based and rows are 0-based, so record 5 is row 4; while inserting, the edited row
    // is the extra last row.
    const int row = ds && ds->Active() ? (inserting() ? rowCount() - 1 : ds->RecNo() - 1) : -1;
    if (row >= 0 && columnCount() > 0)
      Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
  }

  // The records shown (without the one being inserted).
  int Records() const {
    TOracleDataSet *ds = FGrid->DataSet();
    return ds && ds->Active() ? ds->RecordCount() : 0;
  }

  // Row 0 is record 1; a row outside the records, the insert row included, has no key.
  QString Key(int Row) const {
    TOracleDataSet *ds = FGrid->DataSet();
    return ds && Row >= 0 && Row < Records() ? BookmarkText(ds->RecordBookmark(Row + 1))
                                             : QString();
  }

  TBookmark Bookmark(int Row) const {
    TOracleDataSet *ds = FGrid->DataSet();
    return ds && Row >= 0 && Row < Records() ? ds->RecordBookmark(Row + 1) : TBookmark();
  }

  // The row of a bookmark text: the lookup is made once per change of the rows, so that
  // comparing the bookmarks of every record stays linear.
  int RowOfKey(const QString &Key) const {
    // Building from the bottom up lets QHash::insert overwrite later rows with earlier ones: if
    // rows 3 and 7 share a text, 7 goes in first and 3 replaces it. The cache is mutable so this
    // const lookup can fill it; Reload and RecordChanged clear its flag.
    if (!FKeysValid) {
      const int records = Records();
      FKeys.clear();
      FKeys.reserve(records);
      // The first row of a text wins, as a walk from the top would find it.
      for (int r = records - 1; r >= 0; --r)
        FKeys.insert(this->Key(r), r);
      FKeysValid = true;
    }
    // -1 for a text that no shown record has.
    return FKeys.value(Key, -1);
  }

  // The row the dataset's edit buffer stands for (-1 in browse state).
  int LiveRow() const {
    TOracleDataSet *ds = FGrid->DataSet();
    if (!ds || !ds->Active())
      return -1;
    // The insert row sits after the last record, at index Records().
    if (ds->State() == dsInsert)
      return Records();
    if (ds->State() == dsEdit)
      return ds->RecNo() - 1;
    return -1;
  }

  // Flat table, so no index has children; the record being inserted adds one row after the stored
  // ones.
  int rowCount(const QModelIndex &Parent = QModelIndex()) const override {
    return Parent.isValid() ? 0 : Records() + (inserting() ? 1 : 0);
  }
  int columnCount(const QModelIndex &Parent = QModelIndex()) const override {
    return Parent.isValid() ? 0 : FGrid->ColumnCount();
  }

  QVariant Value(int Row, TColumnEh *Column) const {
    TField *field = Column->Field();
    if (!field)
      return QVariant();
    // The row under edit reads the field's current value, so typed but unposted changes show;
    // every other row reads the record as stored.
    if (Row == LiveRow())
      return field->Value();
    return Row >= 0 && Row < Records() ? FGrid->DataSet()->RecordValue(Row + 1, *field)
                                       : QVariant();
  }

  QString Text(int Row, TColumnEh *Column) const {
    TField *field = Column->Field();
    return Column->DisplayFor(field ? field->TextOf(Value(Row, Column)) : QString());
  }

  QVariant data(const QModelIndex &Index, int Role) const override {
    if (!Index.isValid() || Index.column() >= FGrid->ColumnCount())
      return QVariant();
    TColumnEh *column = FGrid->Columns(Index.column());
    // A checkbox column needs at least one key. KeyList[0] is the checked value, and any other
    // value, null included, is unchecked. The display text is suppressed so only the tick shows.
    if (column->Checkboxes && column->KeyList.size() >= 1) {
      const QString raw = Value(Index.row(), column).toString();
      if (Role == Qt::CheckStateRole)
        return raw == column->KeyList[0] ? Qt::Checked : Qt::Unchecked;
      if (Role == Qt::DisplayRole)
        return QVariant();
    }
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Text(Index.row(), column);
    case Qt::BackgroundRole:
      // Goes through the virtual CellColor, so the cell-selection tint of TDBGridComboEh reaches
      // the view.
      return FGrid->CellColor(Index.row(), Index.column());
    case Qt::TextAlignmentRole:
      return int(column->Alignment | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      return column->ToolTips && !column->FieldName.isEmpty() ? Text(Index.row(), column)
                                                              : QVariant();
    default:
      return QVariant();
    }
  }

  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation != Qt::Horizontal || Section >= FGrid->ColumnCount())
      return QAbstractTableModel::headerData(Section, Orientation, Role);
    TColumnEh *column = FGrid->Columns(Section);
    if (Role == Qt::DisplayRole) {
      QString caption = column->Title.Caption;
      // An empty caption falls back to the field's name; a sort marker adds a triangle after the
      // caption.
      if (caption.isEmpty())
        if (TField *field = column->Field())
          caption = field->FieldName;
      if (column->Title.SortMarker == smDownEh)
        caption += QStringLiteral(" \u25B2");
      else if (column->Title.SortMarker == smUpEh)
        caption += QStringLiteral(" \u25BC");
      return caption;
    }
    if (Role == Qt::TextAlignmentRole)
      return int(column->Title.Alignment | Qt::AlignVCenter);
    return QVariant();
  }

  Qt::ItemFlags flags(const QModelIndex &Index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(Index);
    if (!Index.isValid())
      return f;
    TColumnEh *column = FGrid->Columns(Index.column());
    TOracleDataSet *ds = FGrid->DataSet();
    // Editing needs dgEditing, neither the grid nor the column read-only, a resolvable field, and
    // a dataset that can be modified.
    const bool editable = (FGrid->Options & dgEditing) && !FGrid->ReadOnly && !column->ReadOnly &&
                          column->Field() && ds && ds->CanModify();
    // A checkbox column is checkable only when editable; the else branch takes the flag away
    // again, so a read-only column shows its tick but cannot change it.
    if (column->Checkboxes)
      f |= Qt::ItemIsUserCheckable;
    if (editable)
      f |= Qt::ItemIsEditable;
    else
      f &= ~Qt::ItemIsUserCheckable;
    return f;
  }

  bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override {
    TColumnEh *column = FGrid->Columns(Index.column());
    TField *field = column->Field();
    TOracleDataSet *ds = FGrid->DataSet();
    if (!field || !ds)
      return false;
    QString text;
    // A tick writes KeyList[0] and an untick KeyList[1]; with fewer than two keys the check state
    // is not written and false is returned.
    if (Role == Qt::CheckStateRole && column->Checkboxes && column->KeyList.size() >= 2)
      text = column->KeyList[Value.toInt() == Qt::Checked ? 0 : 1];
    else if (Role == Qt::EditRole)
      text = Value.toString();
    else
      return false;
    // The dataset is moved to the row before writing, which may post a pending edit on another
    // record; a browsing dataset is then put into edit state.
    FGrid->GotoRow(Index.row());
    if (ds->State() == dsBrowse)
      ds->Edit();
    field->SetAsString(text);
    Q_EMIT dataChanged(index(Index.row(), 0), index(Index.row(), columnCount() - 1));
    return true;
  }

private:
  bool inserting() const {
    TOracleDataSet *ds = FGrid->DataSet();
    return ds && ds->Active() && ds->State() == dsInsert;
  }

  TDBGridEh *FGrid;
  // Filled lazily from const lookups, hence mutable.
  mutable QHash<QString, int> FKeys;
  mutable bool FKeysValid = false;
  // Row count and insert state at the last Reload; RecordChanged compares them to tell a one-row
  // redraw from a needed reload.
  int FShownRows = 0;
  bool FShownInsert = false;
};

// --- the grid -------------------------------------------------------------------------------

TDBGridEh::TDBGridEh(QWidget *Parent) : QTableView(Parent), FSelectedRows(this) {
  FModel = new TDBGridEhModel(this);
  setModel(FModel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Double click, the edit key or any typing opens the view's own editor; TDBGridComboEh turns
  // these triggers off for its own editor.
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  horizontalHeader()->setSectionsClickable(true);
  // Control-click adds to a multi-column sort only when dghMultiSortMarking allows it; TitleClick
  // checks the flag again.
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
    TitleClick(Section, (OptionsEh & dghMultiSortMarking) &&
                            (QApplication::keyboardModifiers() & Qt::ControlModifier));
  });
  // A width the user drags is kept in the column, so it survives reloads and layout saves. The
  // resizes syncHeader makes itself run with FSyncing set and are not written back.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int Section, int, int NewSize) {
            if (!FSyncing && Section < ColumnCount())
              Columns(Section)->Width = NewSize;
          });
  // A section the user drags is moved in the column list instead. MoveColumn then calls
  // RecreateWnd, whose syncHeader puts the header sections back in model order, so the visual
  // order and the logical order stay the same.
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int From, int To) {
    if (FSyncing)
      return;
    MoveColumn(From, To);
  });
}

TDBGridEh::~TDBGridEh() = default;

// An owner set explicitly wins; otherwise the nearest ancestor whose Qt meta-class inherits
// TfrmAnyForm is used, or null if there is none.
QObject *TDBGridEh::Owner() const {
  if (FOwner)
    return FOwner;
  // The base of the system's windows is found by its class name: it lies in a layer above the
  // grids.
  for (QObject *p = parent(); p; p = p->parent())
    if (p->inherits("TfrmAnyForm"))
      return p;
  return nullptr;
}

// Part of the registry key of the layout. A TfrmAnyForm owner is named by ObjectClassName, any
// other owner by its Qt class name, and no owner gives an empty name.
QString TDBGridEh::OwnerClassName() const {
  QObject *owner = Owner();
  if (owner && owner->inherits("TfrmAnyForm"))
    return ObjectClassName(*owner);
  return owner ? QString::fromLatin1(owner->metaObject()->className()) : QString();
}

void TDBGridEh::SetDataSource(TDataSource *Source) {
  // Every connection from the old source to this grid is cut first, so only one source drives the
  // grid.
  if (FDataSource)
    disconnect(FDataSource, nullptr, this, nullptr);
  FDataSource = Source;
  if (Source) {
    connect(Source, &TDataSource::dataSetChanged, this, &TDBGridEh::DataChanged);
    connect(Source, &TDataSource::positionChanged, this, [this]() { syncCurrent(); });
    connect(Source, &TDataSource::recordChanged, this, &TDBGridEh::RecordChanged);
    // A destroyed source triggers a reload as well.
    connect(Source, &QObject::destroyed, this, [this]() { DataChanged(); });
  }
  DataChanged();
}

TOracleDataSet *TDBGridEh::DataSet() const {
  return FDataSource ? FDataSource->DataSet() : nullptr;
}

std::unique_ptr<TColumnEh> TDBGridEh::CreateColumn() { return std::make_unique<TColumnEh>(this); }

// The ColumnDefValues defaults are copied at creation, so later changes to them leave existing
// columns as they are. Each call rebuilds the view, so AddAllColumns reloads once per field.
TColumnEh *TDBGridEh::AddColumn(const QString &FieldName, const QString &Caption, int Width) {
  auto column = CreateColumn();
  column->FieldName = FieldName;
  column->Title.Caption = Caption;
  column->Title.TitleButton = ColumnDefValues.TitleButton;
  column->EndEllipsis = ColumnDefValues.EndEllipsis;
  column->AlwaysShowEditButton = ColumnDefValues.AlwaysShowEditButton;
  column->ToolTips = ColumnDefValues.ToolTips;
  column->Width = Width;
  FColumns.push_back(std::move(column));
  RecreateWnd();
  return FColumns.back().get();
}

// Example: columns A,B,C with From 0 and To 2 give B,C,A. Equal or out-of-range positions do
// nothing.
void TDBGridEh::MoveColumn(int From, int To) {
  if (From == To || From < 0 || To < 0 || From >= ColumnCount() || To >= ColumnCount())
    return;
  auto column = std::move(FColumns[size_t(From)]);
  FColumns.erase(FColumns.begin() + From);
  FColumns.insert(FColumns.begin() + To, std::move(column));
  RecreateWnd();
}

void TDBGridEh::ClearColumns() {
  FColumns.clear();
  RecreateWnd();
}

// Adds one column per dataset field after the existing ones, without clearing them.
void TDBGridEh::AddAllColumns() {
  TOracleDataSet *ds = DataSet();
  if (!ds)
    return;
  for (int i = 0; i < ds->FieldCount(); ++i)
    AddColumn(ds->Fields(i)->FieldName);
}

// Returns the first column whose field name matches regardless of case, or null when none does.
TColumnEh *TDBGridEh::ColumnByField(const QString &FieldName) const {
  for (const auto &c : FColumns)
    if (c->FieldName.compare(FieldName, Qt::CaseInsensitive) == 0)
      return c.get();
  return nullptr;
}

// Stretch fits the columns to the viewport; turning it off puts back the widths stored in the
// columns.
void TDBGridEh::SetAutoFitColWidths(bool Value) {
  FAutoFit = Value;
  horizontalHeader()->setSectionResizeMode(Value ? QHeaderView::Stretch : QHeaderView::Interactive);
  if (!Value)
    syncHeader();
}

int TDBGridEh::RowHeight() const { return verticalHeader()->defaultSectionSize(); }
// Zero or negative heights are ignored.
void TDBGridEh::SetRowHeight(int Value) {
  if (Value > 0)
    verticalHeader()->setDefaultSectionSize(Value);
}

// Without a current cell the first column counts as selected, or -1 when there are no columns.
int TDBGridEh::SelectedIndex() const {
  const QModelIndex i = currentIndex();
  if (i.isValid())
    return i.column();
  return ColumnCount() > 0 ? 0 : -1;
}

void TDBGridEh::SetSelectedIndex(int Index) {
  if (Index < 0 || Index >= ColumnCount())
    return;
  TOracleDataSet *ds = DataSet();
  // Keeps the dataset's current row (row 0 when RecNo is 0) and changes only the column; FSyncing
  // stops currentChanged from moving the dataset.
  const int row = ds && ds->Active() ? std::max(ds->RecNo() - 1, 0) : 0;
  FSyncing = true;
  setCurrentIndex(FModel->index(row, Index));
  FSyncing = false;
}

TField *TDBGridEh::SelectedField() const {
  TColumnEh *c = SelectedColumn();
  return c ? c->Field() : nullptr;
}

// Selects the first column showing Field; a null field, or one no column shows, leaves the
// selection as it is.
void TDBGridEh::SetSelectedField(TField *Field) {
  for (int i = 0; Field && i < ColumnCount(); ++i)
    if (Columns(i)->Field() == Field) {
      SetSelectedIndex(i);
      return;
    }
}

TColumnEh *TDBGridEh::SelectedColumn() const {
  const int i = SelectedIndex();
  return i >= 0 && i < ColumnCount() ? Columns(i) : nullptr;
}

QList<TColumnEh *> TDBGridEh::SortMarkedColumns() const {
  QList<TColumnEh *> marked;
  for (const auto &c : FColumns)
    if (c->Title.SortMarker != smNoneEh)
      marked.append(c.get());
  // Stable sort by SortIndex, so marked columns with equal indexes keep their order in the grid.
  std::stable_sort(marked.begin(), marked.end(), [](TColumnEh *A, TColumnEh *B) {
    return A->Title.SortIndex < B->Title.SortIndex;
  });
  return marked;
}

void TDBGridEh::ClearSortMarks() {
  for (const auto &c : FColumns) {
    c->Title.SortMarker = smNoneEh;
    c->Title.SortIndex = 0;
  }
  // With no columns the range is 0..0.
  FModel->headerDataChanged(Qt::Horizontal, 0, std::max(ColumnCount() - 1, 0));
}

// Each click flips a column between down and up, and an unmarked column starts at smDownEh. A
// plain click clears every other column and makes this one the first sort key. With multi-sort, a
// newly marked column becomes the last key and an already marked one keeps its place. Example: A
// is marked with index 1, and a Control-click on B gives B index 2; another Control-click on B
// flips its direction and keeps index 2.
void TDBGridEh::TitleClick(int Column, bool Multi) {
  if (Column < 0 || Column >= ColumnCount())
    return;
  TColumnEh *column = Columns(Column);
  if (!column->Title.TitleButton || !(OptionsEh & dghAutoSortMarking))
    return;
  const TSortMarkerEh next = column->Title.SortMarker == smDownEh ? smUpEh : smDownEh;
  const bool wasMarked = column->Title.SortMarker != smNoneEh;
  if (!Multi || !(OptionsEh & dghMultiSortMarking)) {
    for (const auto &c : FColumns)
      if (c.get() != column) {
        c->Title.SortMarker = smNoneEh;
        c->Title.SortIndex = 0;
      }
    column->Title.SortIndex = 1;
  } else if (!wasMarked) {
    // Counted before this column is marked, hence the +1.
    column->Title.SortIndex = int(SortMarkedColumns().size()) + 1;
  }
  column->Title.SortMarker = next;
  FModel->headerDataChanged(Qt::Horizontal, 0, ColumnCount() - 1);
  // The grid reorders no records itself; that is left to this handler.
  if (OnSortMarkingChanged)
    OnSortMarkingChanged(this);
}

// Example: Key "Layouts" with owner class TfrmOrders and object grdMain gives
// "Layouts\TfrmOrdersgrdMain". An empty Key gives the class name and object name alone. Grids with
// the same owner class and object name share one layout.
QString TDBGridEh::LayoutKey(const QString &Key) const {
  QString k = Key;
  if (!k.isEmpty() && !k.endsWith(QLatin1Char('\\')))
    k += QLatin1Char('\\');
  return k + OwnerClassName() + objectName();
}

// The key is deleted and written anew, so values of columns no longer in the grid do not linger.
// The default value holds "row height,row lines". Each column with a field name gets
// "position,width,sort marker,visible,drop-down rows,drop-down width", for example
// "2,120,0,1,8,0". Columns without a field name are not stored.
void TDBGridEh::SaveColumnsLayout(const QString &Key) {
  const QString key = LayoutKey(Key);
  TRegistry reg(HKEY::HKEY_CURRENT_USER);
  if (reg.KeyExists(key))
    reg.DeleteKey(key);
  if (!reg.OpenKey(key, true))
    return;
  reg.WriteString(QString(), QStringLiteral("%1,%2").arg(RowHeight()).arg(RowLines));
  for (int i = 0; i < ColumnCount(); ++i) {
    TColumnEh *c = Columns(i);
    if (c->FieldName.isEmpty())
      continue;
    reg.WriteString(c->FieldName, QStringLiteral("%1,%2,%3,%4,%5,%6")
                                      .arg(i)
                                      .arg(c->Width)
                                      .arg(int(c->Title.SortMarker))
                                      .arg(c->Visible ? 1 : 0)
                                      .arg(c->DropDownRows)
                                      .arg(c->DropDownWidth));
  }
}

// RestoreParams picks which parts apply; a missing key leaves the grid as designed. A column's
// value must have exactly six parts to be used.
void TDBGridEh::RestoreColumnsLayout(const QString &Key, unsigned RestoreParams) {
  TRegistry reg(HKEY::HKEY_CURRENT_USER);
  if (!reg.OpenKeyReadOnly(LayoutKey(Key)))
    return;
  // A stored value of another type, or out of bounds, is not this grid's layout: it is left
  // alone and the designed value stays.
  if ((RestoreParams & grpRowHeightEh) && reg.GetDataType(QString()) == TRegDataType::rdString) {
    const QStringList parts = reg.ReadString(QString()).split(QLatin1Char(','));
    if (parts.size() == 2) {
      // Example: a stored "2,3" gives row height 8 and three lines; "30,50" gives 30 and 20.
      SetRowHeight(std::clamp(parts[0].toInt(), kMinRowHeight, kMaxRowHeight));
      RowLines = std::clamp(parts[1].toInt(), 0, kMaxRowLines);
    }
  }
  struct TStored {
    TColumnEh *Column;
    int Position;
  };
  std::vector<TStored> order;
  // Taken before any value is read, for the all-hidden fallback below.
  std::vector<bool> designedVisible;
  for (int i = 0; i < ColumnCount(); ++i)
    designedVisible.push_back(Columns(i)->Visible);
  for (int i = 0; i < ColumnCount(); ++i) {
    TColumnEh *c = Columns(i);
    if (c->FieldName.isEmpty() || reg.GetDataType(c->FieldName) != TRegDataType::rdString)
      continue;
    const QStringList p = reg.ReadString(c->FieldName).split(QLatin1Char(','));
    if (p.size() != 6)
      continue; // not a layout value of this grid: left alone
    if (RestoreParams & grpColWidthsEh)
      c->Width = std::clamp(p[1].toInt(), MinColumnWidth, MaxColumnWidth);
    if (RestoreParams & grpSortMarkerEh)
      c->Title.SortMarker = TSortMarkerEh(std::clamp(p[2].toInt(), 0, 2));
    // A stored 0 hides the column. A stored 1 shows it, except that a service column hidden in the
    // design stays hidden.
    if (RestoreParams & grpColVisibleEh)
      c->Visible = p[3].toInt() != 0 && (c->Visible || !c->IsService());
    if (RestoreParams & grpDropDownRowsEh)
      c->DropDownRows = std::clamp(p[4].toInt(), 1, kMaxDropDownRows);
    if (RestoreParams & grpDropDownWidthEh)
      c->DropDownWidth = std::clamp(p[5].toInt(), 0, MaxColumnWidth); // 0: the editor's width
    // Every column with a valid stored value enters the order list, whether or not grpColIndexEh
    // is set.
    order.push_back({c, p[0].toInt()});
  }
  // A layout that hides every column would leave an empty grid with nothing to right-click
  // for the settings: the columns keep their designed visibility then.
  if (std::none_of(FColumns.begin(), FColumns.end(),
                   [](const std::unique_ptr<TColumnEh> &C) { return C->Visible; }))
    for (int i = 0; i < ColumnCount(); ++i)
      Columns(i)->Visible = designedVisible[size_t(i)];
  // Columns move one by one in ascending stored position, each position clamped to the grid.
  // Example: A,B,C with stored C=0 and A=1: C moves to 0, giving C,A,B, and A is already at 1.
  // Columns without a stored value end up wherever these moves leave them.
  if (RestoreParams & grpColIndexEh) {
    std::stable_sort(order.begin(), order.end(),
                     [](const TStored &A, const TStored &B) { return A.Position < B.Position; });
    for (const TStored &s : order) {
      const int from = s.Column->Index();
      const int to = std::clamp(s.Position, 0, ColumnCount() - 1);
      if (from != to) {
        auto column = std::move(FColumns[size_t(from)]);
        FColumns.erase(FColumns.begin() + from);
        FColumns.insert(FColumns.begin() + to, std::move(column));
      }
    }
  }
  // One rebuild applies widths, visibility and order together.
  RecreateWnd();
}

// One text per record, top to bottom, without the insert row; AddRectangle walks this list.
QStringList TDBGridEh::RecordBookmarks() const {
  QStringList keys;
  const int records = FModel->Records();
  keys.reserve(records);
  for (int r = 0; r < records; ++r)
    keys.append(FModel->Key(r));
  return keys;
}

QString TDBGridEh::BookmarkOfRow(int Row) const { return FModel->Key(Row); }

int TDBGridEh::RowOfBookmark(const QString &Bookmark) const { return FModel->RowOfKey(Bookmark); }

// Orders by shown row, so rows 2 and 5 give -1. Two texts that no shown record has are compared as
// text, and an unknown text goes after a known one.
int TDBGridEh::CompareBookmarks(const QString &A, const QString &B) const {
  const int a = RowOfBookmark(A), b = RowOfBookmark(B);
  if (a >= 0 && b >= 0)
    return a < b ? -1 : (a > b ? 1 : 0);
  if (a < 0 && b < 0)
    return QString::compare(A, B);
  return a < 0 ? 1 : -1; // records no longer shown go behind the others
}

QString TDBGridEh::CellText(int Row, int Column) const {
  if (Column < 0 || Column >= ColumnCount())
    return QString();
  return FModel->Text(Row, Columns(Column));
}

int TDBGridEh::RecordCount() const { return FModel->Records(); }

QColor TDBGridEh::CellColor(int Row, int) const {
  // A marked record is drawn in the selection colour, as the user marked it.
  if ((Options & dgMultiSelect) && FSelectedRows.Count() > 0 &&
      FSelectedRows.Contains(BookmarkOfRow(Row)))
    return palette().color(QPalette::Highlight).lighter(160);
  return ColorToQColor(Row % 2 == 0 ? OddRowColor : EvenRowColor);
}

void TDBGridEh::DataChanged() {
  // Reloading resets the view's current cell; the user stays in the column he was in.
  const int column = currentIndex().isValid() ? currentIndex().column() : -1;
  FModel->Reload();
  syncHeader();
  syncCurrent(column);
}

void TDBGridEh::RecordChanged() {
  // A one-row change in place is only repainted; a change in shape falls back to a full reload.
  if (!FModel->RecordChanged())
    DataChanged();
}

// Same steps as DataChanged, run after the column list changes.
void TDBGridEh::RecreateWnd() {
  const int column = currentIndex().isValid() ? currentIndex().column() : -1;
  FModel->Reload();
  syncHeader();
  syncCurrent(column);
}

void TDBGridEh::syncHeader() {
  // FSyncing is held across the whole pass, so the header's own resize and move signals are not
  // taken for user actions.
  FSyncing = true;
  QHeaderView *header = horizontalHeader();
  // The model's column order is the grid's; the header shows it unmoved.
  for (int i = 0; i < header->count(); ++i)
    if (header->visualIndex(i) != i)
      header->moveSection(header->visualIndex(i), i);
  header->setVisible(Options & dgTitles);
  verticalHeader()->setVisible(Options & dgIndicator);
  // setShowGrid draws both kinds of lines, so either option turns on both.
  setShowGrid(Options & (dgColLines | dgRowLines));
  header->setSectionsMovable(OptionsEh & dghColumnMove);
  header->setSectionResizeMode(FAutoFit ? QHeaderView::Stretch : QHeaderView::Interactive);
  for (int i = 0; i < ColumnCount(); ++i) {
    setColumnHidden(i, !Columns(i)->Visible);
    if (!FAutoFit)
      header->resizeSection(i, Columns(i)->Width);
  }
  setSelectionBehavior(Options & dgRowSelect ? QAbstractItemView::SelectRows
                                             : QAbstractItemView::SelectItems);
  FSyncing = false;
}

// Skipped while FSyncing, so position notices raised while GotoRow moves the dataset do not move
// the view back. A Column of -1 keeps the view's current column, and one past the last column
// falls back to 0.
void TDBGridEh::syncCurrent(int Column) {
  TOracleDataSet *ds = DataSet();
  if (!ds || !ds->Active() || FSyncing)
    return;
  // During an insert the current row is the appended last row.
  const int row = ds->State() == dsInsert ? FModel->rowCount() - 1 : ds->RecNo() - 1;
  if (row < 0)
    return;
  int column = Column >= 0 ? Column : (currentIndex().isValid() ? currentIndex().column() : 0);
  if (column >= ColumnCount())
    column = 0;
  FSyncing = true;
  setCurrentIndex(FModel->index(row, column));
  FSyncing = false;
}

// Moves the dataset to the record shown at view row Row. Nothing happens for the insert row
// itself, for a row past the records, or for the row already current.
void TDBGridEh::GotoRow(int Row) {
  TOracleDataSet *ds = DataSet();
  if (!ds || !ds->Active() || Row < 0)
    return;
  if (ds->State() == dsInsert && Row == FModel->rowCount() - 1)
    return;
  if (Row >= FModel->Records() || ds->RecNo() - 1 == Row)
    return;
  // A posted insert moves the rows below it: the view is brought up to date afterwards; a
  // posted edit updated its own row already.
  const bool posted = ds->State() == dsEdit || ds->State() == dsInsert;
  const bool inserted = ds->State() == dsInsert;
  // The target bookmark and the record count are taken before Post, because after a posted insert
  // Row could name another record.
  const TBookmark target = FModel->Bookmark(Row);
  const int records = FModel->Records();
  FSyncing = true;
  try {
    if (posted)
      ds->Post();
    // A bookmark that the post made invalid leaves the dataset where the post left it.
    if (ds->BookmarkValid(target))
      ds->GotoBookmark(target);
  } catch (...) {
    // FSyncing is reset before rethrowing; otherwise syncCurrent would keep ignoring every later
    // move of the dataset.
    FSyncing = false;
    throw;
  }
  FSyncing = false;
  // A posted insert always reloads; a posted edit reloads only when the record count changed.
  if (posted && (inserted || FModel->Records() != records))
    DataChanged();
}

void TDBGridEh::currentChanged(const QModelIndex &Current, const QModelIndex &Previous) {
  QTableView::currentChanged(Current, Previous);
  // Only a change of row moves the dataset; moving between the columns of one row does not.
  if (FSyncing || !Current.isValid() || Current.row() == Previous.row())
    return;
  GotoRow(Current.row());
}

bool TDBGridEh::DispatchKey(int Key, Qt::KeyboardModifiers Shift) {
  int key = Key;
  // OnKeyDown may change the key or set it to 0; 0 counts as handled and stops the grid's own
  // handling.
  if (OnKeyDown)
    OnKeyDown(this, key, Shift);
  if (key == 0)
    return true;
  return GridKey(key, Shift);
}

bool TDBGridEh::GridKey(int Key, Qt::KeyboardModifiers Shift) {
  TOracleDataSet *ds = DataSet();
  if (!ds || !ds->Active())
    return false;
  // Esc without modifiers cancels an edit or insert. Space without modifiers, with dgMultiSelect,
  // toggles the mark of the current record. A false result hands the key back to the caller.
  if (Key == 27 && Shift == Qt::NoModifier && (ds->State() == dsEdit || ds->State() == dsInsert)) {
    ds->Cancel();
    return true;
  }
  if (Key == 32 && Shift == Qt::NoModifier && (Options & dgMultiSelect)) {
    const bool select = !FSelectedRows.CurrentRowSelected();
    FSelectedRows.SetCurrentRowSelected(select);
    return true;
  }
  return false;
}

bool TDBGridEh::event(QEvent *Event) {
  // QWidget::event turns an unmodified Tab into a focus move before keyPressEvent is called, so
  // the grid catches the key here and offers it to OnKeyDown first.
  if (Event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(Event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      // The key is the grid's whatever it does with it: passed on to the parents it would
      // move the focus a second time.
      key->accept();
      const int vk = VirtualKeyOfEvent(*key);
      if (DispatchKey(vk, ShiftStateOfEvent(*key)))
        return true;
      // With dgTabs the view may move the current cell; when it does not accept the key, the focus
      // moves on. The scroll area's focusNextPrevChild is called to bypass the one in
      // QAbstractItemView, which would move the current cell instead.
      if (Options & dgTabs) {
        QTableView::keyPressEvent(key);
        if (key->isAccepted())
          return true;
        key->accept();
      }
      // A Tab nobody took moves the focus on, as in any other control.
      QAbstractScrollArea::focusNextPrevChild(key->key() == Qt::Key_Tab &&
                                              !(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QTableView::event(Event);
}

// Focus moves asked for by parents or by code also skip the view's cell-by-cell Tab navigation.
bool TDBGridEh::focusNextPrevChild(bool Next) {
  return QAbstractScrollArea::focusNextPrevChild(Next);
}

void TDBGridEh::keyPressEvent(QKeyEvent *Event) {
  const int vk = VirtualKeyOfEvent(*Event);
  // Keys with no code go straight to the view.
  if (vk != 0 && DispatchKey(vk, ShiftStateOfEvent(*Event))) {
    Event->accept();
    return;
  }
  QTableView::keyPressEvent(Event);
}

void TDBGridEh::mousePressEvent(QMouseEvent *Event) {
  QTableView::mousePressEvent(Event); // the clicked record becomes the current one
  // Control-click toggles the mark of the record that the base press just made current, only over
  // a cell and only with the left button.
  if ((Options & dgMultiSelect) && (Event->modifiers() & Qt::ControlModifier) &&
      Event->button() == Qt::LeftButton && indexAt(Event->pos()).isValid())
    FSelectedRows.SetCurrentRowSelected(!FSelectedRows.CurrentRowSelected());
}

void TDBGridEh::mouseDoubleClickEvent(QMouseEvent *Event) {
  // A handler replaces the default double click, which would otherwise open the cell editor.
  if (OnDblClick) {
    OnDblClick(this);
    Event->accept();
    return;
  }
  QTableView::mouseDoubleClickEvent(Event);
}

void TDBGridEh::contextMenuEvent(QContextMenuEvent *Event) {
  // An assigned menu replaces the view's default context menu handling.
  if (FPopupMenu) {
    FPopupMenu->popup(Event->globalPos());
    Event->accept();
    return;
  }
  QTableView::contextMenuEvent(Event);
}

// --- selected rows --------------------------------------------------------------------------

bool TBookmarkListEh::CurrentRowSelected() const {
  TOracleDataSet *ds = FGrid->DataSet();
  // Membership is checked on the bookmark text of the dataset's current record, not on the view's
  // current row.
  return ds && ds->Active() && FLookup.contains(BookmarkText(ds->GetBookmark()));
}

void TBookmarkListEh::SetCurrentRowSelected(bool Value) {
  TOracleDataSet *ds = FGrid->DataSet();
  // Does nothing on a closed or empty dataset, or when the state would not change, so OnRowSelect
  // fires only on a real change. FItems keeps the order of marking, and FLookup answers membership
  // checks.
  if (!ds || !ds->Active() || ds->IsEmpty())
    return;
  const QString key = BookmarkText(ds->GetBookmark());
  if (Value == FLookup.contains(key))
    return;
  if (Value) {
    FItems.append(key);
    FLookup.insert(key);
  } else {
    FItems.removeAll(key);
    FLookup.remove(key);
  }
  if (FGrid->OnRowSelect)
    FGrid->OnRowSelect(FGrid, Value);
  FGrid->viewport()->update();
}

void TBookmarkListEh::Clear() {
  FItems.clear();
  FLookup.clear();
  // OnClearSelection fires even when nothing was marked.
  if (FGrid->OnClearSelection)
    FGrid->OnClearSelection(FGrid);
  FGrid->viewport()->update();
}

// --- the system's grid ----------------------------------------------------------------------

QRect PlaceDropDown(const QRect &Cell, QSize Size, const QRect &WorkArea, bool &Above,
                    bool &MovedLeft) {
  // QRect's bottom() and right() are one less than top plus height and left plus width, hence the
  // +1s. The list opens below if it fits, above if only that side fits, and otherwise on the
  // larger side, cut to that side's height. Example: work area rows 0..767, cell rows 700..719,
  // height 200: 48 pixels below and 700 above, so it opens above, at top 500.
  const int below = WorkArea.bottom() + 1 - (Cell.bottom() + 1);
  const int above = Cell.top() - WorkArea.top();
  int height = Size.height();
  if (height <= below)
    Above = false;
  else if (height <= above)
    Above = true;
  else {
    Above = above > below;
    height = Above ? above : below;
  }
  // Example: width 300 at left 900, in a work area ending at 1023, would pass the edge (1200 >
  // 1024), so left becomes 724.
  const int width = std::min(Size.width(), WorkArea.width());
  int left = Cell.left();
  MovedLeft = left + width > WorkArea.right() + 1;
  if (MovedLeft)
    left = WorkArea.right() + 1 - width;
  const int top = Above ? Cell.top() - height : Cell.bottom() + 1;
  return QRect(left, top, width, height);
}

TDBGridComboEh::TDBGridComboEh(QWidget *Parent) : TDBGridEh(Parent) {
  // Cells are edited by the grid's own editor, not the view's.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

TDBGridComboEh::~TDBGridComboEh() = default;

// Columns created by this grid are TDBGridSortColumnEh.
std::unique_ptr<TColumnEh> TDBGridComboEh::CreateColumn() {
  return std::make_unique<TDBGridSortColumnEh>(this);
}

bool TDBGridComboEh::IsSelectionAdv() const {
  // Needs both the flag and gstRectangle in AllowedSelections.
  return FIsSelectionAdv && (AllowedSelections & gstRectangle);
}

void TDBGridComboEh::SetIsSelectionAdv(bool Value) {
  // Turning it on allows rectangles; turning it off leaves AllowedSelections as it is.
  FIsSelectionAdv = Value;
  if (Value)
    AllowedSelections |= gstRectangle;
}

bool TDBGridComboEh::CanShowComboBox(TColumnEh *Column) {
  // The handler may veto the list for the current value; without a handler, column or field, the
  // list is allowed. The value passed is that of the dataset's current record.
  if (!OnCanShowComboBox || !Column || !Column->Field())
    return true;
  bool accept = true;
  OnCanShowComboBox(Column->FieldName, Column->Field()->Value(), accept);
  return accept;
}

TDBGridComboEh::TKeyExceptions *TDBGridComboEh::exceptionsFor(const QString &FieldName) {
  // Linear search by exact, case-sensitive field name.
  if (!KeyExceptionTable || FieldName.isEmpty())
    return nullptr;
  for (auto &entry : *KeyExceptionTable)
    if (entry.first == FieldName)
      return &entry.second;
  return nullptr;
}

// Saves the column's lists, then removes each excepted key together with the pick text at the same
// position. Example: keys A,B,C with picks a,b,c and exception B leave A,C and a,c.
// RestoreKeyLists puts the saved lists back.
void TDBGridComboEh::ApplyKeyExceptions(const QString &FieldName) {
  TKeyExceptions *e = exceptionsFor(FieldName);
  if (!e || !e->Column)
    return;
  // The key exceptions and pick exceptions are parallel lists of the same length.
  TOVEK_ASSERT(e->FKeyException.size() == e->FPickException.size(),
               QStringLiteral("Не співпадає кількість елементів в стрінглистах FKeyException і "
                              "FPickException."));
  e->SavedKeyList = e->Column->KeyList;
  e->SavedPickList = e->Column->PickList;
  for (const QString &key : e->FKeyException) {
    const qsizetype i = e->Column->KeyList.indexOf(key);
    if (i < 0)
      continue;
    e->Column->KeyList.removeAt(i);
    if (i < e->Column->PickList.size())
      e->Column->PickList.removeAt(i);
  }
}

void TDBGridComboEh::RestoreKeyLists(const QString &FieldName) {
  TKeyExceptions *e = exceptionsFor(FieldName);
  if (!e || !e->Column)
    return;
  e->Column->KeyList = e->SavedKeyList;
  e->Column->PickList = e->SavedPickList;
}

// Only numeric fields without a key list are checked; any other key passes. Example: text "12"
// with the caret at 0 accepts a minus, and text "-12" refuses another. The system locale's decimal
// separator is accepted once, and never as the first character.
bool TDBGridComboEh::AcceptNumericChar(QChar Key, const QString &Text, int Caret) {
  TOracleDataSet *ds = DataSet();
  TColumnEh *column = SelectedColumn();
  if (!ds || !ds->Active() || !column || !column->Field() || !column->KeyList.isEmpty() ||
      !column->Field()->IsNumeric())
    return true;
  if (Key == QLatin1Char('-'))
    return !Text.contains(QLatin1Char('-')) && Caret == 0;
  const QChar separator = QLocale::system().decimalPoint().at(0);
  if (Key == separator)
    return !Text.contains(separator) && Caret != 0;
  return true;
}

bool TDBGridComboEh::AcceptChar(QChar Key, bool InEditor) {
  // In the editor, control characters other than backspace always pass. With OnKeyColumnFilter
  // set, a column whose list may be shown refuses the character without asking; otherwise the
  // handler decides, starting from accepted.
  if (InEditor && Key.unicode() < 32 && Key.unicode() != 8)
    return true;
  if (!OnKeyColumnFilter)
    return true;
  TColumnEh *column = SelectedColumn();
  bool accept = !CanShowComboBox(column);
  if (accept)
    OnKeyColumnFilter(column, Key, accept);
  return accept;
}

// Returns null when the cell may not be edited as text. The editor is created once and reused. Its
// column and record number are kept so that Commit writes only into the record it was opened on.
TDBGridInplaceEdit2 *TDBGridComboEh::ShowEditor() {
  TColumnEh *column = SelectedColumn();
  TOracleDataSet *ds = DataSet();
  if (!column || !column->Field() || !ds || !ds->Active() || ReadOnly || column->ReadOnly ||
      !(Options & dgEditing) || !ds->CanModify())
    return nullptr;
  // Bytes have no text a line could show and give back: the cell is not edited as text. A tick
  // is set with the mouse or the space bar, never typed.
  if (column->Field()->DataType() == ftBlob || column->Checkboxes)
    return nullptr;
  if (!FEditor)
    FEditor = new TDBGridInplaceEdit2(this);
  const QModelIndex index = currentIndex();
  // The editor is a child of the viewport: the cell's rectangle is already in its coordinates.
  FEditor->setGeometry(visualRect(index));
  FEditor->FColumn = column;
  FEditor->FRecNo = ds->RecNo();
  const QString shown = column->DisplayFor(column->Field()->AsString());
  // A line edit cuts a longer text at its limit (32,767 by default): the limit grows with it,
  // leaving as much room to type as ever.
  FEditor->setMaxLength(int(std::min<qsizetype>(shown.size() + kLineEditMaxLength, INT_MAX)));
  FEditor->setText(shown);
  // Marked unmodified, so Commit writes nothing unless the user changes the text.
  FEditor->setModified(false);
  FEditor->show();
  FEditor->setFocus();
  // Called after the column is set, so the drop-down button matches this column.
  FEditor->BoundsChanged();
  return FEditor;
}

void TDBGridComboEh::HideEditor(bool Post) {
  if (!FEditor || !FEditor->isVisible() || FHidingEditor)
    return;
  // FHidingEditor stops nested calls set off by Commit or by the focus change. The scope guard
  // clears it on every exit, an exception included. A Post of false drops the typed text.
  FHidingEditor = true;
  const auto done = qScopeGuard([this]() { FHidingEditor = false; });
  if (Post)
    FEditor->Commit();
  // The grid takes the focus before the editor goes: a focused widget that is hidden hands
  // the focus on along the chain, which must not look like a key the user pressed.
  setFocus();
  FEditor->hide();
  FEditor->FColumn = nullptr;
  // The edited record is shown from the edit buffer; a repaint is enough, and a reload would
  // reset the current cell in the middle of a move.
  viewport()->update();
}

void TDBGridComboEh::currentChanged(const QModelIndex &Current, const QModelIndex &Previous) {
  // A cell left with its editor open keeps what was typed in it: it goes into the column and
  // record it was typed for, before the grid moves the dataset.
  if (FEditor && FEditor->isVisible())
    HideEditor(true);
  TDBGridEh::currentChanged(Current, Previous);
}

void TDBGridComboEh::scrollContentsBy(int Dx, int Dy) {
  TDBGridEh::scrollContentsBy(Dx, Dy);
  // The editor is a child of the viewport and would otherwise stay over another cell after a
  // scroll.
  if (FEditor && FEditor->isVisible())
    FEditor->setGeometry(visualRect(currentIndex()));
}

bool TDBGridComboEh::GridKey(int Key, Qt::KeyboardModifiers Shift) {
  // F2 opens the cell editor; the key is taken even when the cell cannot be edited.
  if (Key == 113 && Shift == Qt::NoModifier) {
    ShowEditor();
    return true;
  }
  return TDBGridEh::GridKey(Key, Shift);
}

void TDBGridComboEh::keyPressEvent(QKeyEvent *Event) {
  const QString text = Event->text();
  const int vk = VirtualKeyOfEvent(*Event);
  // Printable means without Control or Alt. Space is left to the grid, where it toggles record
  // marks.
  const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                         !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (printable && vk != 32) {
    if (!AcceptChar(text.at(0), false)) {
      Event->accept();
      return; // a refused character is dropped
    }
    // The editor is cleared and the key replayed into it, so typing replaces the cell's text
    // instead of adding to it. When no editor opens, the key goes on to the base grid.
    if (TDBGridInplaceEdit2 *editor = ShowEditor()) {
      editor->clear();
      QKeyEvent copy(Event->type(), Event->key(), Event->modifiers(), text);
      QApplication::sendEvent(editor, &copy);
      Event->accept();
      return;
    }
  }
  TDBGridEh::keyPressEvent(Event);
}

QColor TDBGridComboEh::CellColor(int Row, int Column) const {
  QColor base = TDBGridEh::CellColor(Row, Column);
  if (!FIsSelectionAdv || Row < 0 || Row >= RecordCount())
    return base;
  const QString key = BookmarkOfRow(Row);
  if (!FSelectionAdv.Contains(Column, key))
    return base;
  // Halfway towards the highlight colour: still readable, plainly marked.
  const QColor h = palette().color(QPalette::Highlight);
  // Example: a white base (255,255,255) and highlight (0,120,215) give (127,187,235).
  return QColor((base.red() + h.red()) / 2, (base.green() + h.green()) / 2,
                (base.blue() + h.blue()) / 2);
}

void TDBGridComboEh::CellClick(int Row, int Column, Qt::KeyboardModifiers Shift) {
  if (!IsSelectionAdv())
    return;
  // Control toggles the clicked cell; a click without Control or Shift drops the selection; Shift
  // keeps it.
  if (Shift & Qt::ControlModifier)
    FSelectionAdv.Toggle(Column, BookmarkOfRow(Row));
  else if (!(Shift & Qt::ShiftModifier))
    FSelectionAdv.Clear();
}

void TDBGridComboEh::MousePressAdv(Qt::KeyboardModifiers Shift) {
  if (!IsSelectionAdv())
    return;
  // Without Control the selection starts again; with Control the current rectangle is saved in
  // FSavedRect.
  if (!(Shift & Qt::ControlModifier))
    FSelectionAdv.Clear();
  else
    FSavedRect = RectSelection();
}

void TDBGridComboEh::MouseReleaseAdv() {
  if (!IsSelectionAdv())
    return;
  // The rectangle's cells join the selection, and the rectangle is reset for the next drag.
  FSelectionAdv.AddRectangle(RectSelection());
  RectSelection() = TGridRectSelection();
  viewport()->update();
}

void TDBGridComboEh::mousePressEvent(QMouseEvent *Event) {
  const QModelIndex index = indexAt(Event->pos());
  if (IsSelectionAdv() && index.isValid()) {
    // MousePressAdv runs before CellClick, so a Control-click saves the rectangle before toggling
    // the cell.
    MousePressAdv(Event->modifiers());
    CellClick(index.row(), index.column(), Event->modifiers());
    const QString key = BookmarkOfRow(index.row());
    // The rectangle starts as the clicked cell alone; mouseReleaseEvent stretches it.
    RectSelection() = {index.column(), index.column(), key, key};
    // Ctrl+click picks cells here, not records.
    QTableView::mousePressEvent(Event);
    return;
  }
  TDBGridEh::mousePressEvent(Event);
}

void TDBGridComboEh::mouseReleaseEvent(QMouseEvent *Event) {
  TDBGridEh::mouseReleaseEvent(Event);
  const QModelIndex index = indexAt(Event->pos());
  // A Control-drag that ends on another cell becomes a rectangle with ordered columns and the
  // upper row's bookmark on top: dragging from row 6 up to row 2 puts row 2's bookmark first. Any
  // other release discards the rectangle.
  if (IsSelectionAdv() && index.isValid() && (Event->modifiers() & Qt::ControlModifier)) {
    TGridRectSelection &rect = RectSelection();
    const int startRow = RowOfBookmark(rect.TopBookmark);
    // A drag over more than one cell adds the rectangle; a click was handled on press.
    if (startRow != index.row() || rect.LeftCol != index.column()) {
      const QString key = BookmarkOfRow(index.row());
      if (startRow > index.row())
        rect = {std::min(rect.LeftCol, index.column()), std::max(rect.LeftCol, index.column()), key,
                rect.TopBookmark};
      else
        rect = {std::min(rect.LeftCol, index.column()), std::max(rect.LeftCol, index.column()),
                rect.TopBookmark, key};
      MouseReleaseAdv();
      return;
    }
  }
  RectSelection() = TGridRectSelection();
}

// --- the advanced selection -----------------------------------------------------------------

bool TDbGridEhSelectionAdv::Contains(int Column, const QString &Key) const {
  // Linear in the number of selected cells.
  return std::any_of(Cells.begin(), Cells.end(),
                     [&](const TCell &C) { return C.Column == Column && C.Key == Key; });
}

void TDbGridEhSelectionAdv::Toggle(int Column, const QString &Key) {
  // Removes the cell when present and adds it otherwise; either way the viewport repaints.
  for (qsizetype i = 0; i < Cells.size(); ++i)
    if (Cells[i].Column == Column && Cells[i].Key == Key) {
      Cells.removeAt(i);
      Grid->viewport()->update();
      return;
    }
  Cells.append({Column, Key});
  Grid->viewport()->update();
}

void TDbGridEhSelectionAdv::AddUnique(int Column, const QString &Key) {
  // No repaint here; MouseReleaseAdv repaints once after AddRectangle.
  if (!Contains(Column, Key))
    Cells.append({Column, Key});
}

// Walks the records top to bottom and, for every record from TopBookmark to BottomBookmark
// inclusive, adds each column of the range. A top text that no record has adds nothing; a bottom
// text that no record has runs on to the last record.
void TDbGridEhSelectionAdv::AddRectangle(const TGridRectSelection &Rect) {
  if (Rect.IsEmpty())
    return;
  const QStringList keys = Grid->RecordBookmarks();
  bool inside = false;
  for (const QString &key : keys) {
    if (key == Rect.TopBookmark)
      inside = true;
    if (inside)
      for (int c = Rect.LeftCol; c <= Rect.RightCol; ++c)
        AddUnique(c, key);
    if (inside && key == Rect.BottomBookmark)
      break;
  }
}

void TDbGridEhSelectionAdv::Clear() {
  Cells.clear();
  Grid->viewport()->update();
}

// --- the cell editor ------------------------------------------------------------------------

TDBGridInplaceEdit2::TDBGridInplaceEdit2(TDBGridComboEh *Grid)
    : QLineEdit(Grid->viewport()), FGrid(Grid) {
  auto *button = new QToolButton(this);
  button->setText(QStringLiteral("\u25BE"));
  button->setCursor(Qt::ArrowCursor);
  // The button takes no focus, so clicking it leaves the focus in the text.
  button->setFocusPolicy(Qt::NoFocus);
  connect(button, &QToolButton::clicked, this, [this]() {
    if (FListVisible)
      CloseUp(false);
    else
      DropDown();
  });
  FButton = button;
  FButton->hide();
}

// The column the editor was opened for, while the grid still holds it; otherwise the selected
// column; null when the grid has no columns.
TColumnEh *TDBGridInplaceEdit2::GetColumn() const {
  if (FGrid->ColumnCount() == 0)
    return nullptr;
  if (FColumn && FColumn->Index() >= 0)
    return FColumn;
  const int i = FGrid->SelectedIndex();
  return i >= 0 && i < FGrid->ColumnCount() ? FGrid->Columns(i) : nullptr;
}

// Refusing every focus move keeps Tab out of QWidget's focus handling, so keyPressEvent gets the
// key and hands it to the grid.
bool TDBGridInplaceEdit2::focusNextPrevChild(bool) { return false; }

void TDBGridInplaceEdit2::resizeEvent(QResizeEvent *Event) {
  QLineEdit::resizeEvent(Event);
  BoundsChanged();
}

void TDBGridInplaceEdit2::BoundsChanged() {
  TColumnEh *column = GetColumn();
  const int side = height();
  // A square button, as tall as the editor, at its right edge; shown only for a column with an
  // edit button whose list the grid allows.
  FButton->setGeometry(width() - side, 0, side, side);
  FButton->setVisible(column && column->HasEditButton() && FGrid->CanShowComboBox(column));
}

void TDBGridInplaceEdit2::DropDown() {
  TColumnEh *column = GetColumn();
  if (!column)
    return;
  // The excepted keys are removed before the list is filled, and they are restored when the list
  // closes or is refused. OnDropDown may set FIsDate to pick the calendar instead of the list.
  FGrid->ApplyKeyExceptions(column->FieldName);
  FIsDate = false;
  if (FGrid->OnDropDown)
    FGrid->OnDropDown(column, FIsDate);
  FListVisible = FGrid->CanShowComboBox(column);
  if (!FListVisible) {
    FGrid->RestoreKeyLists(column->FieldName);
    return; // no list window; the grid stays as it was
  }
  FDroppedDown = true;
  QWidget *popup = nullptr;
  if (FIsDate) {
    if (!FCalendar) {
      // Both popups are built on first use as Qt::Popup windows watched by eventFilter; activating
      // an entry closes them with acceptance.
      FCalendar = new QCalendarWidget(this);
      FCalendar->setWindowFlags(Qt::Popup);
      FCalendar->installEventFilter(this);
      connect(FCalendar, &QCalendarWidget::activated, this, [this]() { CloseUp(true); });
    }
    popup = FCalendar;
  } else {
    if (!FList) {
      FList = new QListWidget(this);
      FList->setWindowFlags(Qt::Popup);
      FList->installEventFilter(this);
      connect(FList, &QListWidget::itemActivated, this, [this]() { CloseUp(true); });
    }
    FList->clear();
    FList->addItems(column->PickList);
    // The entry that matches the shown text becomes current; -1 selects none.
    const qsizetype current = column->PickList.indexOf(text());
    FList->setCurrentRow(int(current));
    popup = FList;
  }
  const QRect cell(mapToGlobal(QPoint(0, 0)), size());
  // Between 1 and DropDownRows, and no more than the list holds: DropDownRows 8 with 3 entries
  // gives 3 rows, so the height is 3 line heights plus 8 pixels.
  const int rows = std::max(1, std::min<int>(column->DropDownRows, int(column->PickList.size())));
  // A DropDownWidth of 0 means the editor's width, at least 150 pixels.
  const QSize wanted(column->DropDownWidth > 0 ? column->DropDownWidth : std::max(width(), 150),
                     FIsDate ? popup->sizeHint().height() : rows * fontMetrics().height() + 8);
  // Without a screen, a 1024 by 768 area is assumed.
  QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  bool above = false, movedLeft = false;
  popup->setGeometry(PlaceDropDown(cell, wanted, work, above, movedLeft));
  popup->show();
}

bool TDBGridInplaceEdit2::eventFilter(QObject *Watched, QEvent *Event) {
  const bool popup = (FList && Watched == FList) || (FCalendar && Watched == FCalendar);
  // FClosingUp skips the events caused by CloseUp's own hide. Esc closes without taking a choice,
  // and any hide, such as a click outside the popup window, closes it the same way.
  if (popup && FListVisible && !FClosingUp) {
    if (Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Escape) {
      CloseUp(false);
      return true;
    }
    if (Event->type() == QEvent::Hide)
      CloseUp(false);
  }
  return QLineEdit::eventFilter(Watched, Event);
}

void TDBGridInplaceEdit2::CloseUp(bool Accept) {
  TColumnEh *column = GetColumn();
  // A close already in progress refuses a nested one.
  if (!column || FClosingUp)
    return;
  FClosingUp = true;
  const auto closed = qScopeGuard([this] { FClosingUp = false; });
  const bool wasDown = FListVisible;
  // The chosen entry is read from the list as it was shown, before the hidden keys come back
  // and its positions stop matching the column's lists.
  const QString chosen = FList && FList->currentItem() ? FList->currentItem()->text() : QString();
  const bool hasChoice = FList && FList->currentRow() >= 0;
  if (FList)
    FList->hide();
  if (FCalendar)
    FCalendar->hide();
  FListVisible = false;
  // Lists are put back only after an actual drop-down, because DropDown restored them itself when
  // the list was refused.
  if (wasDown)
    FGrid->RestoreKeyLists(column->FieldName);
  bool isDate = false;
  // OnCloseUp runs on every close, accepted or not, and may mark the column as a date one.
  if (FGrid->OnCloseUp)
    FGrid->OnCloseUp(column, isDate);
  if (!Accept)
    return;
  // A calendar pick becomes text in dd.MM.yyyy and is marked modified, so a later Commit writes
  // it. A date close with no calendar open changes nothing.
  if (isDate || FIsDate) {
    if (FCalendar && FIsDate) {
      setText(FCalendar->selectedDate().toString(QStringLiteral("dd.MM.yyyy")));
      setModified(true);
    }
    return; // a calendar's pick, not a list item
  }
  // A list pick is written into the field at once, not when the editor closes.
  try {
    if (hasChoice && column->PickList.contains(chosen)) {
      setText(chosen);
      setModified(true);
      Commit();
    }
  } catch (const Exception &) {
    // The chosen value does not suit the field: the user sees what the field holds, marked
    // with a trailing blank, and may type another value.
    TField *field = column->Field();
    setText((field ? field->AsString() : QString()) + QLatin1Char(' '));
  }
}

void TDBGridInplaceEdit2::Commit() {
  TColumnEh *column = GetColumn();
  TOracleDataSet *ds = FGrid->DataSet();
  TField *field = column ? column->Field() : nullptr;
  // Writes the editor's text into the field of the current record, and only when the checks below
  // pass.
  if (!field || !ds || !ds->Active())
    return;
  // The dataset was moved under the open editor (a navigator button, code): the text belongs
  // to another record and is not written into this one.
  if (FColumn && ds->RecNo() != FRecNo)
    return;
  // Text the user left as it was shown is not written back: the shown text may be narrower
  // than the value (a timestamp's milliseconds, a pick list's entry for an unlisted key).
  if (!isModified())
    return;
  QString value = text();
  // A pick text becomes the key at its position: with picks Yes,No and keys 1,2, "No" is stored as
  // "2". A text not in the pick list is written as typed.
  if (!column->KeyList.isEmpty()) {
    const qsizetype i = column->PickList.indexOf(value);
    if (i >= 0 && i < column->KeyList.size())
      value = column->KeyList[i];
  }
  // An unchanged value leaves a browsing dataset out of edit state.
  if (field->AsString() == value && ds->State() == dsBrowse)
    return;
  if (ds->State() == dsBrowse)
    ds->Edit();
  field->SetAsString(value);
}

bool TDBGridInplaceEdit2::acceptsNumeric(QChar Key) const {
  // The key replaces a selection: the rules judge the text it leaves and where it goes (a
  // minus typed over the whole text is first, whatever end the caret sits at).
  QString kept = text();
  int at = cursorPosition();
  if (hasSelectedText()) {
    at = selectionStart();
    kept.remove(at, selectionLength());
  }
  // Example: text "12.5" with "12" selected and '-' typed keeps ".5" with the caret at 0, so the
  // minus is accepted.
  return FGrid->AcceptNumericChar(Key, kept, at);
}

bool TDBGridInplaceEdit2::refusesTyped(const QKeyEvent &Event, TColumnEh *Column,
                                       bool CanShow) const {
  const QString typed = Event.text();
  // Keys without text, and Control or Alt shortcuts, are never refused here, so editing shortcuts
  // still work.
  if (typed.isEmpty() || (Event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return false;
  const QChar c = typed.at(0);
  if (!FGrid->AcceptChar(c, true) || !acceptsNumeric(c))
    return true;
  // A list column whose list is refused takes no typing.
  return Column && Column->HasList() && c.isPrint() && !CanShow;
}

void TDBGridInplaceEdit2::keyPressEvent(QKeyEvent *Event) {
  // A key sent to the editor while another is being handled goes straight to the line edit.
  if (FInKeyDown) {
    QLineEdit::keyPressEvent(Event);
    return;
  }
  FInKeyDown = true;
  const auto guard = qScopeGuard([this] { FInKeyDown = false; });
  const int vk = VirtualKeyOfEvent(*Event);
  TColumnEh *column = GetColumn();
  // Whether the column's list may be shown for the current value decides how Backspace, Enter and
  // Delete are treated below.
  const bool canShow = FGrid->CanShowComboBox(column);
  // Without a list for this value, these keys stay with the text itself.
  if (!canShow && (vk == 8 || vk == 13 || vk == 46)) {
    QLineEdit::keyPressEvent(Event);
    return;
  }
  if (refusesTyped(*Event, column, canShow)) {
    Event->accept();
    return;
  }
  // Each Esc does one step: it closes an open list, or else it leaves the editor.
  if (vk == 27) {
    if (FListVisible) {
      CloseUp(false);
    } else if (isModified()) {
      // The first Esc throws away what was typed; the record stays as it was.
      FGrid->HideEditor(false);
    } else {
      // Nothing typed: the Esc is the grid's, which cancels the record's edit or insert.
      FGrid->HideEditor(false);
      FGrid->DispatchKey(27, ShiftStateOfEvent(*Event));
    }
    Event->accept();
    return;
  }
  // Enter takes a list choice, writes the text into the field, and then reaches the grid as a key.
  if (vk == 13) {
    if (FListVisible)
      CloseUp(true);
    FGrid->HideEditor(true);
    FGrid->DispatchKey(13, ShiftStateOfEvent(*Event));
    Event->accept();
    return;
  }
  // Tab writes the text into the field before OnKeyDown or the grid gets the key.
  if (vk == 9) {
    FGrid->HideEditor(true);
    FGrid->DispatchKey(9, ShiftStateOfEvent(*Event));
    Event->accept();
    return;
  }
  // Alt+Down opens the list, as in a combo box.
  if (vk == 40 && (Event->modifiers() & Qt::AltModifier)) {
    DropDown();
    Event->accept();
    return;
  }
  QLineEdit::keyPressEvent(Event);
}
