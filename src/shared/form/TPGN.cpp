/*
 * Supplies a template for a grid-editing window. It has a main grid bound to one data source, a
 * row of navigator buttons in the footer, and a select mode that turns the window into a chooser
 * closing with mrOk on a chosen record. The grid's key, sort-marker, row-selection and
 * clear-selection events come back to handlers here. These move between columns and records, post,
 * print, select every row, confirm unsaved changes before a new sort order, and mirror the grid's
 * selection into the spoiler lists. Before anything moves, saves or closes, the grid's open editor
 * is closed, keeping or dropping its text. Printing paints the visible columns into a PDF in a new
 * temporary folder and opens it in the desktop's viewer.
 */
#include "shared/form/TPGN.h"

#include "doa/OracleQuery.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "shared/form/FltButtons.h"
#include "shared/grid/GridSorting.h"
#include "shared/grid/cRowSpoilers.h"
#include "shared/lib/OracleDataSetEx.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uDB.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

TDBNavigator::TDBNavigator(QWidget *Parent) : QWidget(Parent) {
  // Nine buttons of 25 pixels fill the 225-pixel width.
  setFixedSize(225, 25);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  struct TButton {
    const char *Glyph;
    const char *Hint;
    std::function<void(TOracleDataSet &)> Action;
    // Whether an open cell editor's text goes into the record first; the cancel throws it away,
    // so that a text the field refuses does not stand in its way.
    bool KeepsTyped = true;
  };
  const TButton buttons[] = {
      {"|◀", "Перший запис", [](TOracleDataSet &D) { D.First(); }},
      {"◀", "Попередній запис", [](TOracleDataSet &D) { D.Prior(); }},
      {"▶", "Наступний запис", [](TOracleDataSet &D) { D.Next(); }},
      {"▶|", "Останній запис", [](TOracleDataSet &D) { D.Last(); }},
      {"+", "Вставити запис", [](TOracleDataSet &D) { D.Insert(); }},
      {"−", "Знищити запис", [](TOracleDataSet &D) { D.Delete(); }},
      {"▲", "Редагувати запис", [](TOracleDataSet &D) { D.Edit(); }},
      {"✓", "Зберегти запис", [](TOracleDataSet &D) { D.Post(); }},
      {"✗", "Відмінити редагування", [](TOracleDataSet &D) { D.Cancel(); }, false},
  };
  for (const TButton &b : buttons) {
    auto *button = new QToolButton(this);
    button->setText(QString::fromUtf8(b.Glyph));
    button->setToolTip(QString::fromUtf8(b.Hint));
    button->setAutoRaise(true);
    // The action and the flag are copied into the slot, since the array ends with the constructor.
    auto action = b.Action;
    const bool keep = b.KeepsTyped;
    connect(button, &QToolButton::clicked, this, [this, action, keep]() {
      // BeforeAction runs even when no open dataset is attached, so the editor is closed anyway.
      if (BeforeAction)
        BeforeAction(keep);
      if (DataSource && DataSource->DataSet() && DataSource->DataSet()->Active())
        action(*DataSource->DataSet());
    });
    layout->addWidget(button);
    Buttons.append(button);
  }
}

// The lists are owned here and freed with this holder.
TSpoilerLists::~TSpoilerLists() { qDeleteAll(Lists); }

TfrmTemplGN::TfrmTemplGN(QWidget *Parent) : TfrmTemplateEditor(Parent) {
  resize(640, 474);
  dsMain = new TDataSource(this);
  pnlGrid = new QWidget(pnlClient);
  pnlGrid->setObjectName(QStringLiteral("pnlGrid"));
  auto *client = new QVBoxLayout(pnlClient);
  client->setContentsMargins(0, 0, 0, 0);
  client->addWidget(pnlGrid);
  auto *gridLayout = new QVBoxLayout(pnlGrid);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  dbgMain = new TDBGridComboEh(pnlGrid);
  dbgMain->setObjectName(QStringLiteral("dbgMain"));
  gridLayout->addWidget(dbgMain);
  dbgMain->SetDataSource(dsMain);
  dbgMain->Flat = true;
  dbgMain->FooterColor = 0x00FFFF; // yellow
  dbgMain->FooterRowCount = 1;
  dbgMain->AllowedSelections = gstRecordBookmarks | gstColumns | gstAll;
  dbgMain->ColumnDefValues.TitleButton = true;
  dbgMain->Options = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                     dgCancelOnExit | dgMultiSelect;
  dbgMain->OptionsEh = dghFixed3D | dghHighlightFocus | dghClearSelection | dghAutoSortMarking |
                       dghMultiSortMarking | dghIncSearch | dghColumnResize | dghColumnMove;
  dbgMain->OnKeyDown = [this](QObject *S, int &K, Qt::KeyboardModifiers Sh) {
    dbgMainKeyDown(S, K, Sh);
  };
  dbgMain->OnSortMarkingChanged = [this](QObject *S) { dbgMainSortMarkingChanged(S); };
  dbgMain->OnRowSelect = [this](QObject *S, bool Select) { dbgMainRowSelect(S, Select); };
  dbgMain->OnClearSelection = [this](QObject *S) { dbgMainClearSelection(S); };
  dbnMain = new TDBNavigator(pnlFooter);
  dbnMain->setObjectName(QStringLiteral("dbnMain"));
  dbnMain->DataSource = dsMain;
  // What is typed in an open cell belongs to the record it was typed in, before a button
  // moves, posts or cancels it.
  dbnMain->BeforeAction = [this](bool Keep) { dbgMain->HideEditor(Keep); };
  // The navigator goes first in the footer only when the footer has a horizontal layout; otherwise
  // it is placed in no layout.
  if (auto *footer = qobject_cast<QHBoxLayout *>(pnlFooter->layout()))
    footer->insertWidget(0, dbnMain);
  FBindCloseQuery = true;
}

TfrmTemplGN::~TfrmTemplGN() {
  // The sort order is stored while the grid's dataset still exists.
  if (GridCommander) {
    // A store that fails here failed (and was reported) when the window opened.
    WithSettingsStore([this]() { GridCommander->SaveAll(1); }, false);
    GridCommander.reset();
  }
  // Detached here because an owned dataset, a member, is destroyed right after this body. dsMain
  // is a child object and is deleted later with the base window.
  dsMain->SetDataSet(nullptr);
}

void TfrmTemplGN::SetDataSet(TOracleDataSet *DataSet) { dsMain->SetDataSet(DataSet); }

void TfrmTemplGN::SetOwnedDataSet(std::unique_ptr<TOracleDataSet> DataSet) {
  // The source points to the new dataset before the assignment frees any dataset owned before.
  dsMain->SetDataSet(DataSet.get());
  FOwnedDataSet = std::move(DataSet);
}

void TfrmTemplGN::ChooseRecord() {
  TOracleDataSet *ds = DataSet();
  // An empty dataset closes nothing, so a chooser does not return mrOk without a record.
  if (ds && !ds->IsEmpty())
    done(mrOk);
}

void TfrmTemplGN::UpdateSelectButton() {
  if (TOracleDataSet *ds = DataSet())
    bbtnSelectZero->setEnabled(!ds->IsEmpty());
}

void TfrmTemplGN::SetSelectMode(bool MultiSelect) {
  FSelectMode = true;
  SetFormMode(8);
  dbnMain->setVisible(false);
  dbgMain->OnDblClick = [this](QObject *) { ChooseRecord(); };
  if (TOracleDataSet *ds = DataSet()) {
    // The dataset's own AfterOpen is kept and called after the select button is updated, each time
    // the data is opened.
    FSavedAfterOpen = ds->AfterOpen;
    ds->AfterOpen = [this](TOracleDataSet &D) {
      UpdateSelectButton();
      if (FSavedAfterOpen)
        FSavedAfterOpen(D);
    };
  }
  // Only the grid's multi-select option depends on the argument; record bookmarks are allowed
  // either way.
  if (MultiSelect)
    dbgMain->Options |= dgMultiSelect;
  else
    dbgMain->Options &= ~dgMultiSelect;
  dbgMain->AllowedSelections |= gstRecordBookmarks;
}

void TfrmTemplGN::RefreshData() {
  TOracleDataSet *ds = DataSet();
  if (ds && ds->Active())
    RefreshKeepingRecord(*ds);
  // AfterRefresh runs even without an open dataset.
  AfterRefresh();
}

bool TfrmTemplGN::NeedsSaveQuestion() {
  auto *ex = dynamic_cast<TOracleDataSetEx *>(DataSet());
  // Only a TOracleDataSetEx can report changes; with any other dataset the question is not asked.
  return ex && ex->IsModified() && TfrmTemplateEditor::NeedsSaveQuestion();
}

bool TfrmTemplGN::DiscardChanges() {
  // The modified mark is cleared before the base class goes on, so the save question does not come
  // back.
  if (auto *ex = dynamic_cast<TOracleDataSetEx *>(DataSet()))
    ex->SetIsModified(false);
  return TfrmTemplateEditor::DiscardChanges();
}

bool TfrmTemplGN::SaveChanges() {
  // The cell editor's text enters the record and the record is posted before SaveData; the save
  // ends there when SaveData returns false.
  dbgMain->HideEditor(true);
  TOracleDataSet *ds = DataSet();
  if (ds && ds->Active() && ds->State() != dsBrowse)
    ds->Post();
  if (!SaveData())
    return false;
  return TfrmTemplateEditor::SaveChanges();
}

int TfrmTemplGN::FirstVisibleColumn(TDBGridEh *Grid) {
  TOVEK_ASSERT(Grid, QStringLiteral("Assertion failure"));
  for (int i = 0; i < Grid->ColumnCount(); ++i)
    if (Grid->Columns(i)->Visible)
      return i;
  // With no visible column the assertion fails; -1 is what remains if execution goes on past it.
  TOVEK_ASSERT(false, QStringLiteral("Assertion failure"));
  return -1;
}

int TfrmTemplGN::LastVisibleColumn(TDBGridEh *Grid) {
  TOVEK_ASSERT(Grid, QStringLiteral("Assertion failure"));
  for (int i = Grid->ColumnCount() - 1; i >= 0; --i)
    if (Grid->Columns(i)->Visible)
      return i;
  TOVEK_ASSERT(false, QStringLiteral("Assertion failure"));
  return -1;
}

void TfrmTemplGN::dbgMainKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift) {
  auto *grid = dynamic_cast<TDBGridEh *>(Sender);
  if (!grid)
    return;
  TOracleDataSet *ds = grid->DataSet();
  const bool open = ds && ds->Active();
  auto selectColumn = [grid](int Index) { grid->SetSelectedField(grid->Columns(Index)->Field()); };
  // Without modifiers this key moves to the next visible column. Past the last one it goes to the
  // first visible column of the next record. Key is set to 0 so the grid does not also handle it.
  if (Key == 9 && Shift == Qt::NoModifier) {
    Key = 0;
    if (!open)
      return;
    int next = -1;
    for (int i = grid->SelectedIndex() + 1; i < grid->ColumnCount(); ++i)
      if (grid->Columns(i)->Visible) {
        next = i;
        break;
      }
    if (next >= 0) {
      selectColumn(next);
      return;
    }
    const int first = FirstVisibleColumn(grid);
    auto *ex = dynamic_cast<TOracleDataSetEx *>(ds);
    // A new record is appended only when the dataset, the grid and, for a TOracleDataSetEx, its
    // allowed operations all permit inserting.
    const bool canAppend = ds->CanModify() && (grid->Options & dgEditing) && !grid->ReadOnly &&
                           (!ex || (ex->AllowOperations & opInsert));
    // Example: on record 10 of 10, when inserting is allowed, an eleventh record is appended. When
    // inserting is refused, the cursor stays on record 10 and its first visible column is
    // selected.
    if (ds->RecNo() == ds->RecordCount() && ds->State() != dsInsert) {
      if (canAppend)
        ds->Append();
    } else {
      ds->Next();
    }
    selectColumn(first);
    return;
  }
  // With Shift the same key moves back: to the previous visible column, otherwise to the last
  // visible column of the previous record.
  if (Key == 9 && Shift == Qt::ShiftModifier) {
    Key = 0;
    if (!open)
      return;
    int previous = grid->SelectedIndex() - 1;
    while (previous > 0 && !grid->Columns(previous)->Visible)
      --previous;
    if (previous >= FirstVisibleColumn(grid) && grid->Columns(previous)->Visible) {
      selectColumn(previous);
      return;
    }
    ds->Prior();
    selectColumn(LastVisibleColumn(grid));
    return;
  }
  // Without modifiers this key posts an edited or inserted record; it is swallowed even when
  // nothing is posted.
  if (Key == 13 && Shift == Qt::NoModifier) {
    Key = 0;
    if (open && (ds->State() == dsEdit || ds->State() == dsInsert))
      ds->Post();
    return;
  }
  // With Ctrl the key acts as a double click, which in select mode chooses the record. It is
  // swallowed only when such a handler exists.
  if (Key == 13 && Shift == Qt::ControlModifier) {
    if (grid->OnDblClick) {
      grid->OnDblClick(grid);
      Key = 0;
    }
    return;
  }
  if (Key == 106 && Shift == Qt::ControlModifier) {
    grid->SetAutoFitColWidths(!grid->AutoFitColWidths());
    return;
  }
  // Either key code with Ctrl opens the print preview.
  if ((Key == 80 || Key == 199) && Shift == Qt::ControlModifier) {
    PrintPreview();
    return;
  }
  // With Ctrl and multi-select, every record is selected. Controls are disabled so the grid is not
  // redrawn at each record, and re-enabled on failure before the exception is passed on.
  if (Key == 65 && Shift == Qt::ControlModifier && open && (grid->Options & dgMultiSelect)) {
    ds->DisableControls();
    try {
      for (ds->First(); !ds->Eof(); ds->Next())
        grid->SelectedRows().SetCurrentRowSelected(true);
    } catch (...) {
      ds->EnableControls();
      throw;
    }
    ds->EnableControls();
    grid->viewport()->update(); // the marks drawn
  }
}

void TfrmTemplGN::dbgMainSortMarkingChanged(QObject *Sender) {
  auto *grid = dynamic_cast<TDBGridEh *>(Sender);
  if (!grid)
    return;
  // A text still in the cell editor is a change the save question must know of.
  dbgMain->HideEditor(true);
  // The marker just added is the last one in sort order.
  const QList<TColumnEh *> marked = grid->SortMarkedColumns();
  TColumnEh *last = marked.isEmpty() ? nullptr : marked.back();
  // Drops the newest marker and rebuilds the grid so the title no longer shows it.
  auto dropLast = [grid, last]() {
    if (last) {
      last->Title.SortMarker = smNoneEh;
      last->Title.SortIndex = 0;
    }
    grid->RecreateWnd();
  };
  bool apply = true;
  // Cancel drops the marker; Yes saves first and sorts only if the save succeeds; No sorts without
  // saving. A save that throws drops the marker and passes the exception on.
  if (NeedsSaveQuestion()) {
    switch (MessageDlgEx(QStringLiteral("Зберегти зміни? (Відміна - відмінити сортування)"),
                         mdtConfirmation, MsgButtons({mbkYes, mbkNo, mbkCancel}))) {
    case mrCancel:
      apply = false;
      break;
    case mrYes:
      try {
        apply = SaveChanges();
      } catch (...) {
        dropLast();
        throw;
      }
      break;
    default:
      break;
    }
  }
  if (apply)
    ApplySorting();
  else
    dropLast();
}

void TfrmTemplGN::ApplySorting() { ApplyGridSorting(dbgMain); }

void TfrmTemplGN::dbgMainRowSelect(QObject *, bool Select) {
  if (!SpoilerLists)
    return;
  for (TListOfSpoilers *list : SpoilerLists->Lists)
    if (!list->IsExcluded || !list->IsExcluded())
      list->SetCurrentSelected(Select);
  SelectionChanged();
}

void TfrmTemplGN::dbgMainClearSelection(QObject *) {
  if (!SpoilerLists)
    return;
  // Every list is emptied, excluded ones too.
  for (TListOfSpoilers *list : SpoilerLists->Lists)
    list->Clear();
  SelectionChanged();
}

// A chooser has no activation handlers: it neither attaches to the main form nor tells it
// anything when it gains or loses the focus.
void TfrmTemplGN::FormActivate() {
  if (!FSelectMode)
    TfrmTemplateEditor::FormActivate();
}

void TfrmTemplGN::FormDeactivate() {
  if (!FSelectMode)
    TfrmTemplateEditor::FormDeactivate();
}

void TfrmTemplGN::done(int Result) {
  // The editor's text is kept in the record before the window closes, whatever the result.
  dbgMain->HideEditor(true);
  TfrmTemplateEditor::done(Result);
}

void TfrmTemplGN::FormClose() {
  // After the close there are no lists, so later row-selection events do nothing.
  SpoilerLists.reset();
  TfrmTemplateEditor::FormClose();
}

namespace {

// What a printed cell shows: a tick for a ticked check box (the first key), the text otherwise.
QString printedText(TDBGridEh &Grid, int Row, int Column) {
  TColumnEh *column = Grid.Columns(Column);
  const QString text = Grid.CellText(Row, Column);
  if (column->Checkboxes && !column->KeyList.isEmpty())
    return text == column->KeyList.first() ? QStringLiteral("\u2713") : QString();
  return text;
}

} // namespace

void PrintGridToPdf(TDBGridEh &Grid, const QString &FileName) {
  // Painted page by page: the time grows with the records (a rich-text table laid out as one
  // document took minutes for 100,000 records and printed one blank page).
  QPdfWriter writer(FileName);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
  // At 300 dots per inch, the page rectangle and metrics below are in those dots.
  writer.setResolution(300);
  QPainter painter;
  if (!painter.begin(&writer))
    throw EFileError(QStringLiteral("Не вдалось записати файл %1").arg(FileName));
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(9);
  painter.setFont(font);
  const QFontMetrics metrics(font, &writer);
  const QRect page = painter.viewport();
  // A quarter of a line's height pads each cell on every side.
  const int pad = metrics.height() / 4;

  QList<int> columns;
  int designed = 0;
  for (int c = 0; c < Grid.ColumnCount(); ++c)
    if (Grid.Columns(c)->Visible) {
      columns.append(c);
      // A zero or negative width counts as 1, so every visible column gets some space and the
      // divisor below is never 0.
      designed += std::max(1, Grid.Columns(c)->Width);
    }
  if (columns.isEmpty())
    return;
  // The columns keep their proportions across the page's width.
  QList<int> lefts{0};
  for (int c : columns)
    lefts.append(lefts.back() + int(qint64(std::max(1, Grid.Columns(c)->Width)) * page.width() /
                                    std::max(1, designed)));

  QStringList titles;
  for (int c : columns) {
    TColumnEh *column = Grid.Columns(c);
    // Uses the title caption, else the bound field's name, else the column's field name.
    titles << (column->Title.Caption.isEmpty()
                   ? (column->Field() ? column->Field()->FieldName : column->FieldName)
                   : column->Title.Caption);
  }
  // The tallest cell's line count times the line spacing, plus padding. A cell with one line break
  // needs two lines, giving 2 × lineSpacing + 2 × pad.
  const auto heightOf = [&](const QStringList &Cells) {
    int lines = 1;
    for (const QString &cell : Cells)
      lines = std::max(lines, int(cell.count(QLatin1Char('\n'))) + 1);
    return lines * metrics.lineSpacing() + 2 * pad;
  };
  QFont bold = font;
  bold.setBold(true);
  int y = 0;
  const auto paintRow = [&](const QStringList &Cells, const QFont &Font) {
    const int height = heightOf(Cells);
    painter.setFont(Font);
    for (int i = 0; i < Cells.size(); ++i) {
      const QRect cell(lefts[i], y, lefts[i + 1] - lefts[i], height);
      painter.drawRect(cell);
      QStringList lines = Cells[i].split(QLatin1Char('\n'));
      for (QString &line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, cell.width() - 2 * pad);
      painter.drawText(cell.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignTop,
                       lines.join(QLatin1Char('\n')));
    }
    y += height;
  };
  paintRow(titles, bold);
  for (int r = 0; r < Grid.RecordCount(); ++r) {
    QStringList cells;
    for (int c : columns)
      cells << printedText(Grid, r, c).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A row that does not fit on the rest of the page starts a new page.
    if (y + heightOf(cells) > page.height()) {
      writer.newPage();
      y = 0;
      paintRow(titles, bold); // every page under the titles
    }
    paintRow(cells, font);
  }
  painter.end();
}

void TfrmTemplGN::PrintPreview() {
  // A private folder of its own (mode 0700, random name): a fixed name in the shared TEMP
  // folder could be a link planted by someone else. It stays for the viewer to read.
  QTemporaryDir dir(TempRoot() + QStringLiteral("/tovek-print-XXXXXX"));
  if (!dir.isValid())
    throw EFileError(QStringLiteral("Неможливо створити тимчасову директорію %1: %2")
                         .arg(TempRoot(), dir.errorString()));
  dir.setAutoRemove(false);
  // The file is named after the form's class, inside the new folder.
  const QString file = QDir(dir.path()).filePath(ClassName() + QStringLiteral("_preview.pdf"));
  PrintGridToPdf(*dbgMain, file);
  // Opens the PDF with the desktop's default viewer.
  QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
