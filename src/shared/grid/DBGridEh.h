// The data grid of the system's windows: a table view over the records of an Oracle dataset
// with titled columns (widths, visibility, sort markers, key and pick lists), a stored layout,
// selected rows by bookmark, and the system's own grid class with its list editor, key rules
// and advanced cell selection.
#pragma once

#include "doa/OracleDataSet.h"

#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

#include <QMenu>
class QListWidget;
class QCalendarWidget;
class TDBGridEh;
class TDBGridComboEh;

// A colour as the class library keeps it: $00BBGGRR.
using TColor = int;
QColor ColorToQColor(TColor Color);

// The virtual-key code of a key event (letters 'A'..'Z', digits, Tab 9, Enter 13, Backspace 8,
// Delete 46, Esc 27, keypad "*" 106, ...); 0 for keys without one.
int VirtualKeyOfEvent(const QKeyEvent &Event);
// The Shift, Ctrl and Alt keys of an event (the keypad flag left out).
Qt::KeyboardModifiers ShiftStateOfEvent(const QKeyEvent &Event);

// A link between a dataset and the controls that show it: tells them when the rows or the
// current record changed. It chains itself into the dataset's After* events (the handlers set
// before it still run first); code that changes the dataset in other ways calls DataChanged.
class TDataSource : public QObject {
  Q_OBJECT

public:
  explicit TDataSource(QObject *Parent = nullptr);
  ~TDataSource() override;
  TOracleDataSet *DataSet() const { return FDataSet; }
  void SetDataSet(TOracleDataSet *DataSet);
  void DataChanged();

Q_SIGNALS:
  void dataSetChanged();
  void positionChanged();
  // The current record was edited, inserted or posted; the others stand as they were.
  void recordChanged();

private:
  TOracleDataSet *FDataSet = nullptr;
  std::shared_ptr<TDataSource *> FToken; // hooks left in a dataset check it before calling
};

// Runs Work with the dataset's scroll events switched off, so that walking the records for a
// control does not look like the user moving; the events come back however Work ends.
void WithoutScrollEvents(TOracleDataSet &DataSet, const std::function<void()> &Work);

enum TSortMarkerEh { smNoneEh, smDownEh, smUpEh };

// The widths a column takes from a stored layout or the column settings window: it stays
// visible and grabbable and fits a screen.
inline constexpr int MinColumnWidth = 10;
inline constexpr int MaxColumnWidth = 3000;

struct TColumnTitleEh {
  QString Caption;
  TSortMarkerEh SortMarker = smNoneEh;
  int SortIndex = 0; // 1-based position among the sort-marked columns; 0 when not marked
  bool TitleButton = false;
  Qt::Alignment Alignment = Qt::AlignLeft;
};

class TColumnEh {
public:
  explicit TColumnEh(TDBGridEh *Grid);
  virtual ~TColumnEh();
  TColumnEh(const TColumnEh &) = delete;
  TColumnEh &operator=(const TColumnEh &) = delete;

  QString FieldName;
  TColumnTitleEh Title;
  int Width = 64;
  bool Visible = true;
  bool ReadOnly = false;
  // Values kept in the field (KeyList) and the texts shown for them (PickList, same order);
  // with Checkboxes the first key is "checked" and the second "unchecked".
  QStringList KeyList;
  QStringList PickList;
  bool Checkboxes = false;
  int DropDownRows = 7;
  int DropDownWidth = 0;
  bool ToolTips = false;
  bool EndEllipsis = false;
  bool AlwaysShowEditButton = false;
  QString FooterText;
  Qt::Alignment Alignment = Qt::AlignLeft; // of the cells' texts

  TDBGridEh *Grid() const { return FGrid; }
  // A column the program keeps for itself: a text field without a caption of its own (the
  // caption, cut before a "*", is the field name). A stored layout never shows one that is
  // hidden.
  bool IsService() const;
  int Index() const;
  TField *Field() const; // the dataset's field of FieldName, or nullptr
  // The text shown for a stored value (the pick-list text of a key).
  QString DisplayFor(const QString &Value) const;
  bool HasList() const { return !PickList.isEmpty(); }
  // Whether the cell editor offers a button that chooses the value (a pick list, a calendar
  // for dates, or a button the column always shows).
  bool HasEditButton() const;

private:
  TDBGridEh *FGrid;
};

// A column that may sort by another field than the one it shows.
class TDBGridSortColumnEh : public TColumnEh {
public:
  using TColumnEh::TColumnEh;
  QString SortFieldName;
};

// Grid options (sets of bits).
enum TDBGridOption : unsigned {
  dgEditing = 1u << 0,
  dgAlwaysShowEditor = 1u << 1,
  dgTitles = 1u << 2,
  dgIndicator = 1u << 3,
  dgColumnResize = 1u << 4,
  dgColLines = 1u << 5,
  dgRowLines = 1u << 6,
  dgTabs = 1u << 7,
  dgRowSelect = 1u << 8,
  dgAlwaysShowSelection = 1u << 9,
  dgConfirmDelete = 1u << 10,
  dgCancelOnExit = 1u << 11,
  dgMultiSelect = 1u << 12
};
enum TDBGridEhOption : unsigned {
  dghFixed3D = 1u << 0,
  dghHighlightFocus = 1u << 1,
  dghClearSelection = 1u << 2,
  dghAutoSortMarking = 1u << 3,
  dghMultiSortMarking = 1u << 4,
  dghIncSearch = 1u << 5,
  dghColumnResize = 1u << 6,
  dghColumnMove = 1u << 7,
  dghDrawMemoText = 1u << 8
};
enum TDBGridEhAllowedSelection : unsigned {
  gstRecordBookmarks = 1u << 0,
  gstRectangle = 1u << 1,
  gstColumns = 1u << 2,
  gstAll = 1u << 3
};
// What RestoreColumnsLayout takes back from the stored layout.
enum TDBGridEhRestoreParam : unsigned {
  grpColIndexEh = 1u << 0,
  grpColWidthsEh = 1u << 1,
  grpSortMarkerEh = 1u << 2,
  grpColVisibleEh = 1u << 3,
  grpRowHeightEh = 1u << 4,
  grpDropDownRowsEh = 1u << 5,
  grpDropDownWidthEh = 1u << 6
};

// A record's bookmark as text: its row identifier, or "#" and its number when it has none.
QString BookmarkText(const TBookmark &Bookmark);

// The rows the user marked (by bookmark text), in the order they were marked.
class TBookmarkListEh {
public:
  explicit TBookmarkListEh(TDBGridEh *Grid) : FGrid(Grid) {}
  int Count() const { return int(FItems.size()); }
  QString Items(int Index) const { return FItems[Index]; }
  bool Contains(const QString &Bookmark) const { return FLookup.contains(Bookmark); }
  bool CurrentRowSelected() const;
  void SetCurrentRowSelected(bool Value);
  void Clear();
  const QStringList &List() const { return FItems; }

private:
  TDBGridEh *FGrid;
  QStringList FItems;
  // The same bookmarks for lookup: marking every record of a large grid, and drawing them, ask
  // once per record.
  QSet<QString> FLookup;
};

// Rectangle selection: columns from Left to Right, records from Top to Bottom (bookmarks).
struct TGridRectSelection {
  int LeftCol = -1, RightCol = -1;
  QString TopBookmark, BottomBookmark;
  bool IsEmpty() const { return TopBookmark.isEmpty() || BottomBookmark.isEmpty(); }
};

using TGridKeyEvent = std::function<void(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)>;
using TGridNotifyEvent = std::function<void(QObject *Sender)>;

class TDBGridEhModel;

class TDBGridEh : public QTableView {
  Q_OBJECT

public:
  explicit TDBGridEh(QWidget *Parent = nullptr);
  ~TDBGridEh() override;

  // The component that owns the grid: set explicitly, else the nearest window of the base
  // form class above it.
  QObject *Owner() const;
  void SetOwner(QObject *Owner) { FOwner = Owner; }
  // The class name that keys stored for the grid start with.
  QString OwnerClassName() const;

  TDataSource *DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource *Source);
  TOracleDataSet *DataSet() const; // of the data source, or nullptr

  // Columns, in their display order.
  int ColumnCount() const { return int(FColumns.size()); }
  TColumnEh *Columns(int Index) const { return FColumns[size_t(Index)].get(); }
  TColumnEh *AddColumn(const QString &FieldName, const QString &Caption = QString(),
                       int Width = 64);
  void MoveColumn(int From, int To);
  void ClearColumns();
  // One column per field of the open dataset (when the grid has none of its own).
  void AddAllColumns();
  TColumnEh *ColumnByField(const QString &FieldName) const;

  unsigned Options = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                     dgTabs | dgConfirmDelete | dgCancelOnExit;
  unsigned OptionsEh = 0;
  unsigned AllowedSelections = gstRecordBookmarks | gstRectangle | gstColumns | gstAll;
  bool Flat = false;
  bool ShowHint = false;
  bool ParentShowHint = true;
  bool MultiLineTitles = false;
  bool SumListActive = false;
  int FooterRowCount = 0;
  TColor FooterColor = 0xFFFFFF;
  TColor OddRowColor = 0xFFFFFF;
  TColor EvenRowColor = 0xFFFFFF;
  bool ReadOnly = false;
  // Default settings of the columns (what new columns start with, and what the grid-wide
  // switches read).
  struct TColumnDefValues {
    bool TitleButton = false;
    bool EndEllipsis = false;
    bool AlwaysShowEditButton = false;
    bool ToolTips = false;
  } ColumnDefValues;
  int RowLines = 0;

  bool AutoFitColWidths() const { return FAutoFit; }
  void SetAutoFitColWidths(bool Value);
  int RowHeight() const;
  void SetRowHeight(int Value);

  QMenu *PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(QMenu *Menu) { FPopupMenu = Menu; }

  TGridKeyEvent OnKeyDown;
  TGridNotifyEvent OnDblClick;
  TGridNotifyEvent OnSortMarkingChanged;
  std::function<void(QObject *Sender, bool Select)> OnRowSelect;
  TGridNotifyEvent OnClearSelection;

  // The selected column (its index among all columns) and its field.
  int SelectedIndex() const;
  void SetSelectedIndex(int Index);
  TField *SelectedField() const;
  void SetSelectedField(TField *Field);
  TColumnEh *SelectedColumn() const;

  TBookmarkListEh &SelectedRows() { return FSelectedRows; }
  TGridRectSelection &RectSelection() { return FRect; }
  // The sort-marked columns in their sort order.
  QList<TColumnEh *> SortMarkedColumns() const;
  void ClearSortMarks();
  // A title click (the user changing the sort): cycles the column's marker, clears the other
  // markers unless Multi, then OnSortMarkingChanged.
  void TitleClick(int Column, bool Multi);

  // Layout under Key + owner class name + Name: erased, then one value per column ("position,
  // width, marker, visible, drop-down rows, drop-down width", named by the field) and the
  // default value ("row height, row lines").
  void SaveColumnsLayout(const QString &Key);
  void RestoreColumnsLayout(const QString &Key, unsigned RestoreParams);
  QString LayoutKey(const QString &Key) const;

  // The bookmark text of every record in order (what is shown), and the row of a bookmark.
  QStringList RecordBookmarks() const;
  // The bookmark text of one shown row (empty outside the rows).
  QString BookmarkOfRow(int Row) const;
  int RowOfBookmark(const QString &Bookmark) const;
  // Orders two bookmark texts by the records' positions (negative, 0, positive).
  int CompareBookmarks(const QString &A, const QString &B) const;
  // Display text of a cell (row of the records, column index).
  QString CellText(int Row, int Column) const;
  int RecordCount() const;

  // Brings the view up to date with the dataset (rows, current record, look).
  void DataChanged();
  // The current record changed where it stands: its row is drawn again (all rows when they
  // moved or their number changed).
  void RecordChanged();
  void RecreateWnd();
  // Moves the dataset to a row (posting an edit first).
  void GotoRow(int Row);
  // Key handling as the user's key would get it (OnKeyDown first, then the grid's own).
  bool DispatchKey(int Key, Qt::KeyboardModifiers Shift);

protected:
  // Tab and Shift+Tab reach the key handling like any other key; a move of the focus along
  // the window's chain never turns into a key the user did not press.
  bool event(QEvent *Event) override;
  bool focusNextPrevChild(bool Next) override;
  void keyPressEvent(QKeyEvent *Event) override;
  // Ctrl+click marks or unmarks the clicked record when records can be marked.
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void contextMenuEvent(QContextMenuEvent *Event) override;
  void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;
  // The grid's own handling of a key left by OnKeyDown; True when it took it.
  virtual bool GridKey(int Key, Qt::KeyboardModifiers Shift);
  virtual std::unique_ptr<TColumnEh> CreateColumn();
  // Background of a cell (two-colour rows); descendants tint it further.
  virtual QColor CellColor(int Row, int Column) const;
  friend class TDBGridEhModel;

  std::vector<std::unique_ptr<TColumnEh>> FColumns;

private:
  void syncHeader();
  // Puts the view's current cell on the dataset's record, in Column (-1: the current one).
  void syncCurrent(int Column = -1);

  QPointer<TDataSource> FDataSource;
  QPointer<QObject> FOwner;
  QPointer<QMenu> FPopupMenu;
  TDBGridEhModel *FModel = nullptr;
  TBookmarkListEh FSelectedRows;
  TGridRectSelection FRect;
  bool FAutoFit = false;
  bool FSyncing = false;
};

// The cells picked by the advanced selection: column index and record bookmark.
class TDbGridEhSelectionAdv {
public:
  explicit TDbGridEhSelectionAdv(TDBGridComboEh *Grid) : Grid(Grid) {}
  struct TCell {
    int Column;
    QString Key;
  };
  QList<TCell> Cells;
  TDBGridComboEh *Grid;

  bool Contains(int Column, const QString &Key) const;
  void Toggle(int Column, const QString &Key);
  void AddUnique(int Column, const QString &Key);
  // Every column of the rectangle for every record from its top to its bottom bookmark.
  void AddRectangle(const TGridRectSelection &Rect);
  void Clear();
};

using TCanShowComboBox =
    std::function<void(const QString &AFieldName, const QVariant &AFieldValue, bool &Accept)>;
using TKeyColumnFilter = std::function<void(TColumnEh *ACurColumn, QChar Key, bool &Accept)>;
using TColumnComboDownUp = std::function<void(TColumnEh *ACurColumn, bool &AIsDate)>;

class TDBGridInplaceEdit2;

// Where a drop-down window of Size goes for a cell: below it when it fits in the work area,
// else above when it fits there, else on the side with more room (below on a tie) with its
// height cut to that room; its width cut to the work area and moved left when it would pass
// the right edge. Above and MovedLeft tell what was done.
QRect PlaceDropDown(const QRect &Cell, QSize Size, const QRect &WorkArea, bool &Above,
                    bool &MovedLeft);

class TDBGridComboEh : public TDBGridEh {
  Q_OBJECT

public:
  explicit TDBGridComboEh(QWidget *Parent = nullptr);
  ~TDBGridComboEh() override;

  bool IsSelectionAdv() const;
  void SetIsSelectionAdv(bool Value);
  TDbGridEhSelectionAdv &SelectionAdv() { return FSelectionAdv; }

  TCanShowComboBox OnCanShowComboBox;
  TKeyColumnFilter OnKeyColumnFilter;
  TColumnComboDownUp OnDropDown;
  TColumnComboDownUp OnCloseUp;
  TCanShowComboBox OnUpdateColumnFilterCheck; // kept for forms that bind it; never raised

  // Keys hidden from a column's key list (and the matching pick-list entries) while its list
  // is dropped down, by field name; nothing in the program fills it, so it may stay empty.
  struct TKeyExceptions {
    TColumnEh *Column = nullptr;
    QStringList FKeyException;
    QStringList FPickException;
    QStringList SavedKeyList;
    QStringList SavedPickList;
  };
  std::vector<std::pair<QString, TKeyExceptions>> *KeyExceptionTable = nullptr;

  bool CanShowComboBox(TColumnEh *Column);
  void ApplyKeyExceptions(const QString &FieldName);
  void RestoreKeyLists(const QString &FieldName);
  // Whether a typed character gets through the key filter (and the numeric rules, with the
  // editor's text and caret when an editor is open).
  bool AcceptChar(QChar Key, bool InEditor);
  bool AcceptNumericChar(QChar Key, const QString &Text, int Caret);

  TDBGridInplaceEdit2 *InplaceEditor() const { return FEditor; }
  // Opens the editor on the selected cell (as typing or F2 would).
  TDBGridInplaceEdit2 *ShowEditor();
  void HideEditor(bool Post);
  // The advanced selection's click handling of a data cell.
  void CellClick(int Row, int Column, Qt::KeyboardModifiers Shift);
  void MousePressAdv(Qt::KeyboardModifiers Shift);
  void MouseReleaseAdv();

protected:
  std::unique_ptr<TColumnEh> CreateColumn() override;
  QColor CellColor(int Row, int Column) const override;
  bool GridKey(int Key, Qt::KeyboardModifiers Shift) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;
  void scrollContentsBy(int Dx, int Dy) override;

private:
  friend class TDBGridInplaceEdit2;
  TKeyExceptions *exceptionsFor(const QString &FieldName);
  bool FHidingEditor = false;

  TDbGridEhSelectionAdv FSelectionAdv{this};
  bool FIsSelectionAdv = false;
  TDBGridInplaceEdit2 *FEditor = nullptr;
  TGridRectSelection FSavedRect;
};

// The cell editor of the system's grid: a line edit with an edit button that drops down the
// column's pick list (or a calendar), honouring the grid's drop-down, key and numeric rules.
class TDBGridInplaceEdit2 : public QLineEdit {
  Q_OBJECT

public:
  explicit TDBGridInplaceEdit2(TDBGridComboEh *Grid);
  TDBGridComboEh *GetGrid() const { return FGrid; }
  TColumnEh *GetColumn() const;
  QWidget *EditButton() const { return FButton; }
  QListWidget *ListWindow() const { return FList; }
  QCalendarWidget *Calendar() const { return FCalendar; }
  bool ListVisible() const { return FListVisible; }

  void DropDown();
  // Closes the list; Accept takes the chosen item as the new value.
  void CloseUp(bool Accept);
  // Placed on a cell or resized: the edit button follows CanShowComboBox.
  void BoundsChanged();
  // Writes the text into the field (through the pick list's key when there is one).
  void Commit();

protected:
  void keyPressEvent(QKeyEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  // Tab and Shift+Tab typed in the editor are the grid's keys, not a move of the focus.
  bool focusNextPrevChild(bool Next) override;
  // Esc in the dropped-down list or calendar closes it keeping the value; a list closed by a
  // click elsewhere is closed up the same way.
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  // Whether the numeric rules take Key typed where the caret or selection stands.
  bool acceptsNumeric(QChar Key) const;
  // Whether a typed character is dropped: the key filter, the numeric rules or a refused list.
  bool refusesTyped(const QKeyEvent &Event, TColumnEh *Column, bool CanShow) const;
  friend class TDBGridComboEh;
  TDBGridComboEh *FGrid;
  TColumnEh *FColumn = nullptr; // the column and record the editor was opened on
  int FRecNo = 0;
  QWidget *FButton = nullptr;
  QListWidget *FList = nullptr;
  QCalendarWidget *FCalendar = nullptr;
  bool FListVisible = false;
  bool FDroppedDown = false;
  bool FIsDate = false;
  bool FInKeyDown = false;
  bool FClosingUp = false;
};
