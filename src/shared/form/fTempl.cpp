/*
 * Implements the base window class: a two-phase setup in Initialize, the window's placement in the
 * registry, F1 help, closing through done(), and notices to a main form through the interfaces it
 * may implement. Initialize must run once after construction, because it calls the virtual
 * FormCreate and GridCommanderCreated and installs an application-wide event filter for key
 * preview. Placement is read when the placement mode is set, which FormCreate does. It is written
 * on hiding and at destruction, through FShownSinceSave and FSavedKey, which showEvent sets and
 * SavePlacement and the destructor read. The grid commander factory, help file name and help
 * opener are process-wide function-local statics.
 */
#include "shared/form/fTempl.h"

#include "shared/form/FltButtons.h"
#include "shared/form/uForms.h"

#include "platform/Exceptions.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uRealizeMainFormInterfaces.h"
#include "shared/util/UtilsShared.h"
#include "shared/util/cUsageStats.h"
#include "shared/util/uRegistry.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QToolBar>
#include <algorithm>

namespace {

// Function-local statics are built on first use, so the setters below work before any window
// exists.
TGridCommanderFactory &gridCommanderFactory() {
  static TGridCommanderFactory factory;
  return factory;
}

QString &helpFile() {
  static QString name;
  return name;
}

std::function<bool(const QUrl &)> &helpOpener() {
  static std::function<bool(const QUrl &)> opener;
  return opener;
}

// Without a replacement opener, the URL goes to QDesktopServices.
bool openHelp(const QUrl &Url) {
  return helpOpener() ? helpOpener()(Url) : QDesktopServices::openUrl(Url);
}

// The smallest stored window size taken as it is.
constexpr int kMinPlacedSize = 100;

// The names follow TPlacement's order: index 2 is Top (y), 3 is Left (x), and 4 is the number
// stateNumber gives.
const char *placementValues[] = {"Width", "Height", "Top", "Left", "WindowState"};
using TPlacement = int[5];

// The five stored placement values under Key; false unless all five are there.
bool readPlacement(const QString &Key, TPlacement &Values) {
  for (int i = 0; i < 5; ++i) {
    Values[i] =
        RegReadInteger(HKEY::HKEY_CURRENT_USER, Key, QString::fromLatin1(placementValues[i]));
    // A -1 from RegReadInteger counts as a missing value, and reading stops there with false.
    if (Values[i] == -1)
      return false;
  }
  return true;
}

void writePlacement(const QString &Key, const TPlacement &Values) {
  for (int i = 0; i < 5; ++i)
    RegWriteInteger(HKEY::HKEY_CURRENT_USER, Key, QString::fromLatin1(placementValues[i]), true,
                    Values[i]);
}

int stateNumber(Qt::WindowStates State) {
  // Minimized is tested first, so a state holding both minimized and maximized gives 1.
  if (State & Qt::WindowMinimized)
    return 1;
  if (State & Qt::WindowMaximized)
    return 2;
  return 0;
}

// Writes the placement of Form under Key. A maximised window's size says nothing of its normal
// placement: the normal one stored before is kept (a small default when there is none), and
// only the state records the maximising.
void storePlacement(const QWidget &Form, const QString &Key) {
  TPlacement values = {Form.width(), Form.height(), Form.y(), Form.x(),
                       stateNumber(Form.windowState())};
  // Example: a maximised window with nothing stored writes 200, 100, 10, 10, 2. With all five
  // stored, it keeps the stored four and writes state 2.
  if (Form.isMaximized()) {
    TPlacement stored;
    const bool complete = readPlacement(Key, stored);
    const int fallback[] = {200, 100, 10, 10};
    for (int i = 0; i < 4; ++i)
      values[i] = complete ? stored[i] : fallback[i];
  }
  writePlacement(Key, values);
}

} // namespace

void SetGridCommanderFactory(TGridCommanderFactory Factory) {
  gridCommanderFactory() = std::move(Factory);
}
QString ApplicationHelpFile() { return helpFile(); }
void SetApplicationHelpFile(const QString &FileName) { helpFile() = FileName; }
void SetHelpOpener(std::function<bool(const QUrl &)> Opener) { helpOpener() = std::move(Opener); }

TfrmAnyForm::TfrmAnyForm(QWidget *Parent) : QDialog(Parent) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);
}

TfrmAnyForm::~TfrmAnyForm() {
  // The filter was installed on the whole application in Initialize and must not outlive this
  // object.
  qApp->removeEventFilter(this);
  // Destroyed while still shown: save under the key the finished object used.
  // No exception leaves a destructor: a store that fails here failed (and was reported) when
  // the window opened.
  WithSettingsStore(
      [this]() {
        // FSavedKey is used because a virtual call here reaches TfrmAnyForm's own versions.
        // FShownSinceSave is false once hideEvent has already saved, so the placement is not
        // written twice.
        if (FShownSinceSave && Preference && IsLoaded && !FSavedKey.isEmpty())
          storePlacement(*this, Preference->RegistryPath() + FSavedKey);
        if (GridCommander)
          GridCommander->SaveAll(1);
      },
      false);
}

QString TfrmAnyForm::ClassName() const { return ObjectClassName(*this); }

void TfrmAnyForm::Initialize() {
  if (FInitialized)
    return;
  // IsLoaded must be set before FormCreate, whose SetPlacementMode calls ApplyPlacement, which
  // does nothing while IsLoaded is false.
  FInitialized = true;
  // The window's controls exist now (what loading the form from its resource gave).
  IsLoaded = true;
  qApp->installEventFilter(this);
  FormCreate();
  // A null commander is used when the window wants none, no factory is installed or the factory
  // gives nothing. After this, GridCommander is never null. Load with an empty list loads all
  // grids.
  if (!UseGridCommander())
    GridCommander = std::make_unique<TNullGridCommander>();
  else {
    QObject *preferences = MainFormGetObject(ApplicationMainForm());
    if (gridCommanderFactory())
      GridCommander = gridCommanderFactory()(*this, preferences);
    if (!GridCommander)
      GridCommander = std::make_unique<TNullGridCommander>();
  }
  GridCommanderCreated();
  if (GridCommander)
    GridCommander->Load({});
}

void TfrmAnyForm::FormCreate() {
  const QString caption = windowTitle();
  // A title contained in the object name, such as a designer's title of "frmX" on object "frmX",
  // is replaced by the application's display name.
  if (!caption.isEmpty() && objectName().contains(caption))
    setWindowTitle(QGuiApplication::applicationDisplayName());
  InitPreference();
  Modified = true;
  // Toolbar images follow the icon size of the user's preferences.
  if (Preference && Preference->IconSize() > 0) {
    const int size = Preference->IconSize();
    ForEachComponentOfClass<QToolBar>(
        this, [size](QToolBar *Bar) { Bar->setIconSize(QSize(size, size)); });
  }
  // The placement key becomes ClassName plus "\MdiMode", and the stored placement is applied at
  // once.
  SetPlacementMode(QStringLiteral("MdiMode"));
  UsageStatsEnabled = IsUsageStatsEnabled();
  // An empty UsageStatsName makes FormClose fall back to GetUsageStatsName unless a descendant
  // sets one.
  UsageStatsName.clear();
}

void TfrmAnyForm::InitPreference() {
  // Preference stays null when the main form's object does not implement IFormPreference.
  Preference = dynamic_cast<IFormPreference *>(MainFormGetObject(ApplicationMainForm()));
}

bool TfrmAnyForm::SaveChanges() {
  Modified = false;
  return true;
}

bool TfrmAnyForm::DiscardChanges() {
  Modified = false;
  return true;
}

void TfrmAnyForm::AttachToMainForm() {
  // Only non-modal windows with an activation text are registered as a window item.
  if (!isModal() && !ActivationText.isEmpty())
    MainFormSetWindowItem(ApplicationMainForm(), this, ActivationText);
}

void TfrmAnyForm::DetachFromMainForm() {
  MainFormSetWindowItem(ApplicationMainForm(), nullptr, ActivationText);
}

void TfrmAnyForm::SendMainFormText(int Value, const QString &Text) {
  MainFormPutText(ApplicationMainForm(), Value, Text);
}

void TfrmAnyForm::SendMainFormValue(int Value) { MainFormPutValue(ApplicationMainForm(), Value); }

bool TfrmAnyForm::CanSystemClose() { return isModal() || isActiveWindow() || isMinimized(); }

void TfrmAnyForm::SetControlReadOnly(QObject *Component, bool ReadOnly) {
  // The checks are independent, so a widget matching several casts gets each treatment. Labels are
  // disabled only when they show a pixmap.
  if (auto *edit = qobject_cast<QLineEdit *>(Component))
    edit->setReadOnly(ReadOnly);
  if (auto *memo = qobject_cast<QPlainTextEdit *>(Component))
    memo->setReadOnly(ReadOnly);
  if (auto *memo = qobject_cast<QTextEdit *>(Component))
    memo->setReadOnly(ReadOnly);
  if (auto *spin = qobject_cast<QAbstractSpinBox *>(Component)) {
    spin->setReadOnly(ReadOnly);
    spin->setButtonSymbols(ReadOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
  }
  if (qobject_cast<QComboBox *>(Component) || qobject_cast<QRadioButton *>(Component) ||
      qobject_cast<QCheckBox *>(Component) ||
      (qobject_cast<QLabel *>(Component) && !static_cast<QLabel *>(Component)->pixmap().isNull()))
    static_cast<QWidget *>(Component)->setEnabled(!ReadOnly);
  if (auto *group = qobject_cast<QGroupBox *>(Component)) {
    group->setEnabled(!ReadOnly);
    // Read-only: the inactive caption's colour; editable: the window's text colour, readable
    // on the group's background.
    QPalette palette = group->palette();
    palette.setColor(QPalette::WindowText,
                     ReadOnly
                         ? QApplication::palette().color(QPalette::Disabled, QPalette::WindowText)
                         : QApplication::palette().color(QPalette::WindowText));
    group->setPalette(palette);
  }
  // QListWidget is itself a QAbstractItemView; the else keeps lists out of the edit-trigger
  // branch, and their items are disabled one by one instead. A read-only item view selects whole
  // rows.
  if (auto *list = qobject_cast<QListWidget *>(Component)) {
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem *item = list->item(i);
      item->setFlags(ReadOnly ? item->flags() & ~Qt::ItemIsEnabled
                              : item->flags() | Qt::ItemIsEnabled);
    }
    list->viewport()->update();
  } else if (auto *grid = qobject_cast<QAbstractItemView *>(Component)) {
    grid->setEditTriggers(ReadOnly ? QAbstractItemView::NoEditTriggers
                                   : QAbstractItemView::DoubleClicked |
                                         QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed);
    grid->setSelectionBehavior(ReadOnly ? QAbstractItemView::SelectRows
                                        : QAbstractItemView::SelectItems);
  }
  if (auto *frame = dynamic_cast<IReadOnlyFrame *>(Component))
    frame->SetReadOnly(ReadOnly);
}

void TfrmAnyForm::PrepareShowModal() {
  // A modal window opens in the normal state, without minimise or maximise buttons.
  setWindowState(Qt::WindowNoState);
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}

QString TfrmAnyForm::GetPlacementKeyName() {
  // Example: class "TfrmSettingGrid" in mode "MdiMode" gives "TfrmSettingGrid\MdiMode".
  return PlacementMode.isEmpty() ? ClassName() : ClassName() + QLatin1Char('\\') + PlacementMode;
}

QString TfrmAnyForm::GetPlacementKeyPath() {
  return (Preference ? Preference->RegistryPath() : QString()) + GetPlacementKeyName();
}

void TfrmAnyForm::SetPlacementMode(const QString &Mode) {
  PlacementMode = Mode;
  // FSavedKey follows the new mode, so destruction saves under the same key that is now restored.
  FSavedKey = GetPlacementKeyName();
  if (GridCommander)
    GridCommander->Load({});
  ApplyPlacement();
}

void TfrmAnyForm::ApplyPlacement() {
  if (!IsLoaded)
    return;
  // Only sizeable windows, or those not of normal style, take a stored placement, and only when
  // there is a Preference. Fixed-size normal windows are centred on the primary screen when
  // Position asks for it.
  const bool sizeable = minimumSize() != maximumSize();
  if (FormStyle != fsNormal || sizeable) {
    if (Preference)
      RestorePlacement();
    return;
  }
  if (Position == poScreenCenter || Position == poDesktopCenter) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
  }
}

void TfrmAnyForm::RestorePlacement() {
  const QString name = GetPlacementKeyName();
  if (name.isEmpty())
    return;
  const QString key = Preference->RegistryPath() + name;
  bool complete = false;
  TPlacement values;
  if (!WithSettingsStore([&]() { complete = readPlacement(key, values); }) || !complete)
    return; // all five or nothing
  // Stored by hand or by another screen: the window is kept on this screen and usable.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The upper bounds use std::max so they never fall below the lower ones. Example: an available
  // area of 1920x1040 at 0,0, and stored values of width 3000, height 50, Left 1800, with no
  // minimum size. These give width 1920, height 100, and Left clamped to max(0, 0+1920-1920) = 0.
  const int width = std::clamp(values[0], std::max(minimumWidth(), kMinPlacedSize),
                               std::max({screen.width(), minimumWidth(), kMinPlacedSize}));
  const int height = std::clamp(values[1], std::max(minimumHeight(), kMinPlacedSize),
                                std::max({screen.height(), minimumHeight(), kMinPlacedSize}));
  resize(width, height);
  move(std::clamp(values[3], screen.left(), std::max(screen.left(), screen.right() + 1 - width)),
       std::clamp(values[2], screen.top(), std::max(screen.top(), screen.bottom() + 1 - height)));
  // State 2 maximises and 1 minimises, the numbers stateNumber wrote.
  setWindowState(values[4] == 2   ? Qt::WindowMaximized
                 : values[4] == 1 ? Qt::WindowMinimized
                                  : Qt::WindowNoState);
  Position = poDesigned;
}

void TfrmAnyForm::SavePlacement() {
  if (!Preference || !IsLoaded)
    return;
  const QString name = GetPlacementKeyName();
  if (name.isEmpty())
    return;
  WithSettingsStore([&]() { storePlacement(*this, Preference->RegistryPath() + name); }, false);
  // The flag is cleared so the destructor does not write again unless the window is shown anew.
  FShownSinceSave = false;
}

int TfrmAnyForm::ShowModal() {
  PrepareShowModal();
  if (auto *events = dynamic_cast<IMdiChildEvents *>(ApplicationMainForm()))
    events->ModalShown(this);
  // exec blocks until done() closes the window, and its result is the modal result.
  return exec();
}

void TfrmAnyForm::FormActivate() { AttachToMainForm(); }

void TfrmAnyForm::FormDeactivate() {
  // The main form's text is cleared for every window, while the window item and value are cleared
  // only for non-modal ones.
  SendMainFormText(0, QString());
  if (!isModal()) {
    DetachFromMainForm();
    SendMainFormValue(0);
  }
}

void TfrmAnyForm::FormShow() {
  if (FormStyle != fsMDIChild)
    return;
  if (auto *list = dynamic_cast<IMdiWindowList *>(ApplicationMainForm()))
    list->AddWindow(this);
  if (auto *events = dynamic_cast<IMdiChildEvents *>(ApplicationMainForm()))
    events->ChildShown(this);
}

void TfrmAnyForm::OpenHelp(bool Ctrl) {
  if (Ctrl) {
    // Ctrl+F1 and a nonzero HelpContext open the name as it is set; a context adds itself as the
    // fragment, e.g. "#120". Only the plain F1 path joins the program folder and checks that the
    // file exists.
    openHelp(QUrl::fromLocalFile(ApplicationHelpFile()));
    return;
  }
  if (HelpContext != 0) {
    QUrl url = QUrl::fromLocalFile(ApplicationHelpFile());
    url.setFragment(QString::number(HelpContext));
    openHelp(url);
    return;
  }
  const QString dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  const QString path = dir + ApplicationHelpFile();
  if (!ApplicationHelpFile().isEmpty() && QFileInfo(path).isFile()) {
    openHelp(QUrl::fromLocalFile(path));
    return;
  }
  const QChar quote = QLatin1Char('"');
  MessageDlgEx(QStringLiteral("Файл довідки ") + quote + ApplicationHelpFile() + quote +
                   QStringLiteral(" за шляхом ") + quote + dir + quote +
                   QStringLiteral(" не знайдено "),
               mdtError, MsgButtons({mbkOk}));
}

bool TfrmAnyForm::FormKeyDown(QObject *Sender, QKeyEvent *Event) {
  // Keypad and other modifiers are masked off. F1 with Shift or Alt is still taken, but it opens
  // nothing.
  const Qt::KeyboardModifiers mods =
      Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (Event->key() == Qt::Key_F1) {
    if (mods == Qt::NoModifier)
      OpenHelp(false);
    else if (mods == Qt::ControlModifier)
      OpenHelp(true);
    return true;
  }
  if (Event->key() == Qt::Key_Space && mods == Qt::ControlModifier && PopupMenu &&
      Sender->isWidgetType()) {
    PopupMenu->popup(QCursor::pos());
    return true;
  }
  return false;
}

void TfrmAnyForm::FormCloseQuery(bool &CanClose) {
  if (!NeedsSaveQuestion())
    return;
  // Cancel keeps the window open unless CancelClose allows closing, which by default it does not.
  // Any other answer leaves CanClose as it came.
  switch (AskSaveChanges(windowTitle())) {
  case mrCancel:
    CanClose = CancelClose();
    break;
  case mrYes:
    CanClose = SaveChanges();
    break;
  case mrNo:
    CanClose = DiscardChanges();
    break;
  default:
    break;
  }
}

void TfrmAnyForm::keyPressEvent(QKeyEvent *Event) {
  if (TFlatButton::DialogKey(this, Event)) {
    Event->accept();
    return;
  }
  // A window closes on Esc only through its cancel button.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TfrmAnyForm::closeEvent(QCloseEvent *Event) {
  // Spontaneous close events come from the window system; CanSystemClose decides those.
  if (Event->spontaneous() && !CanSystemClose()) {
    Event->ignore();
    return;
  }
  // Goes through done(), which may refuse; the event is taken only when the window went.
  QDialog::closeEvent(Event);
}

void TfrmAnyForm::done(int Result) {
  bool canClose = true;
  // Without FBindCloseQuery, no question is asked. A refusal returns before FormClose, so nothing
  // is recorded and the window stays.
  if (FBindCloseQuery)
    FormCloseQuery(canClose);
  if (!canClose)
    return;
  FormClose();
  QDialog::done(Result);
}

void TfrmAnyForm::FormClose() {
  if (UsageStatsEnabled)
    if (TOracleSession *session = MainFormGetValue(ApplicationMainForm())) {
      const TUsageStatsContext context{session, true};
      try {
        RegisterFormUsage(&context,
                          UsageStatsName.isEmpty() ? GetUsageStatsName() : UsageStatsName);
      } catch (const Exception &e) {
        // No exception may leave a window's event handler; the user sees it as any other
        // error, and the window still closes (the statistics are not worth keeping it open).
        MessageDlgEx(e.Message(), mdtError, MsgButtons({mbkOk}));
      }
    }
  // Only MDI children leave the main form's window list.
  if (FormStyle != fsMDIChild)
    return;
  if (auto *list = dynamic_cast<IMdiWindowList *>(ApplicationMainForm()))
    list->RemoveWindow(this);
  if (auto *events = dynamic_cast<IMdiChildEvents *>(ApplicationMainForm()))
    events->ChildClosed(this);
}

void TfrmAnyForm::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Spontaneous show events, such as restoring from minimised, are left out, so the key is
  // recorded and the main form told only when the program shows the window.
  if (!Event->spontaneous()) {
    FShownSinceSave = true;
    FSavedKey = GetPlacementKeyName();
    FormShow();
  }
}

void TfrmAnyForm::hideEvent(QHideEvent *Event) {
  // Saving only when shown since the last save avoids writing a placement for a window that was
  // never on screen.
  if (!Event->spontaneous() && FShownSinceSave)
    SavePlacement();
  QDialog::hideEvent(Event);
}

void TfrmAnyForm::changeEvent(QEvent *Event) {
  if (Event->type() == QEvent::WindowTitleChange && FormStyle == fsMDIChild)
    if (auto *list = dynamic_cast<IMdiWindowList *>(ApplicationMainForm()))
      list->UpdateWindow(this);
  if (Event->type() == QEvent::ActivationChange) {
    if (isActiveWindow())
      FormActivate();
    else
      FormDeactivate();
  }
  QDialog::changeEvent(Event);
}

bool TfrmAnyForm::eventFilter(QObject *Watched, QEvent *Event) {
  // Key preview: the window sees the keys of its controls first.
  if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
      static_cast<QWidget *>(Watched)->window() == this) {
    if (FormKeyDown(Watched, static_cast<QKeyEvent *>(Event))) {
      Event->accept();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}
