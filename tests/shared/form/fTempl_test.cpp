// The base form: placement stored per user and restored (all five values or nothing, the
// maximised case), F1 and Ctrl+F1 help through the opener and the missing-file message, the
// caption rule, the grid commander's life, the system close rule and the main-form calls.
#include "shared/form/fTempl.h"
#include "shared/form/uForms.h"
#include "shared/lib/uRealizeMainFormInterfaces.h"
#include "shared/lib/uUserInteraction.h"
#include "shared/util/uRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Preference read by every placed form: the registry path that placement keys are built under, and
// a fixed icon size of 16.
struct TestPreference : IFormPreference {
  QString path = QStringLiteral("\\SOFTWARE\\Dalmek\\tovek\\");
  QString RegistryPath() const override { return path; }
  int IconSize() const override { return 16; }
};

// Read by TfrmPlaced::InitPreference. The Placement fixture points it at its own member for each
// test and resets it to null afterwards, so a null value means the form gets no preference at all.
TestPreference *testPreference = nullptr;

class TfrmPlaced : public TfrmAnyForm {
public:
  void InitPreference() override { Preference = testPreference; }
};

// Full key a placed form writes under: the preference path, then the class name, then the default
// placement mode.
const QString key = QStringLiteral("\\SOFTWARE\\Dalmek\\tovek\\TfrmPlaced\\MdiMode");

// Reads one stored placement value under the fixed key. A value that was never written reads as
// -1, which the tests below compare against.
int stored(const char *Name) {
  return RegReadInteger(HKEY::HKEY_CURRENT_USER, key, QString::fromLatin1(Name));
}
void store(const char *Name, int Value) {
  RegWriteInteger(HKEY::HKEY_CURRENT_USER, key, QString::fromLatin1(Name), true, Value);
}

// Points the registry at a fresh temporary directory through TOVEK_REGISTRY_DIR, so each test
// starts with nothing stored, and publishes the fixture's preference through the global.
struct Placement : ::testing::Test {
  QTemporaryDir registryDir;
  TestPreference preference;
  void SetUp() override {
    qputenv("TOVEK_REGISTRY_DIR", QFile::encodeName(registryDir.path()));
    testPreference = &preference;
  }
  void TearDown() override {
    testPreference = nullptr;
    qunsetenv("TOVEK_REGISTRY_DIR");
  }
};

} // namespace

// Placement is written when the window hides, not when it moves or resizes. The next instance
// reads all five values back and switches to the designed position instead of centring.
TEST_F(Placement, StoredOnHideAndRestoredByTheNextWindow) {
  {
    auto form = TfrmAnyForm::Create<TfrmPlaced>();
    EXPECT_EQ(form->GetPlacementKeyPath(), key);
    form->show();
    form->resize(420, 310);
    form->move(33, 44);
    form->hide();
  }
  EXPECT_EQ(stored("Width"), 420);
  EXPECT_EQ(stored("Height"), 310);
  // Top is the y of move(33, 44) and Left is the x. WindowState 0 is the normal, non-maximised
  // state.
  EXPECT_EQ(stored("Top"), 44);
  EXPECT_EQ(stored("Left"), 33);
  EXPECT_EQ(stored("WindowState"), 0);

  auto next = TfrmAnyForm::Create<TfrmPlaced>();
  EXPECT_EQ(next->size(), QSize(420, 310));
  EXPECT_EQ(next->pos(), QPoint(33, 44));
  EXPECT_EQ(next->Position, TfrmAnyForm::poDesigned);
}

// Each pass stores all five values (size and position 100, WindowState 0), then marks one as
// missing with -1. The form must then ignore the other four as well, keeping its own size and the
// centred position.
TEST_F(Placement, OneMissingValueRestoresNothing) {
  const char *names[] = {"Width", "Height", "Top", "Left", "WindowState"};
  for (const char *missing : names) {
    for (const char *n : names)
      store(n, 100);
    store("WindowState", 0);
    store(missing, -1); // reads as missing
    auto form = TfrmAnyForm::Create<TfrmPlaced>();
    EXPECT_NE(form->size(), QSize(100, 100)) << missing;
    EXPECT_EQ(form->Position, TfrmAnyForm::poScreenCenter) << missing;
  }
}

// A maximised window stores WindowState 2 but keeps the normal geometry. With nothing stored
// before, the form's own normal placement is written (200 by 100 at 10, 10, as the cases expect).
// With earlier values present, the stored 500 by 400 at left 30, top 20 are kept.
TEST_F(Placement, MaximisedKeepsTheStoredNormalPlacement) {
  const struct {
    bool storedBefore;
    int width, height, top, left;
  } cases[] = {{false, 200, 100, 10, 10}, {true, 500, 400, 20, 30}};
  // Hidden first, or destroyed while still shown (the program ending with the window open).
  for (const bool destroyedWhileShown : {false, true})
    for (const auto &c : cases) {
      // Each case gets its own empty registry directory, so only the stored-before case starts
      // with values in place.
      QTemporaryDir fresh;
      qputenv("TOVEK_REGISTRY_DIR", QFile::encodeName(fresh.path()));
      if (c.storedBefore) {
        store("Width", 500);
        store("Height", 400);
        store("Top", 20);
        store("Left", 30);
        store("WindowState", 0);
      }
      {
        auto form = TfrmAnyForm::Create<TfrmPlaced>();
        form->show();
        form->setWindowState(Qt::WindowMaximized);
        // Processes events so the maximise takes effect before the assertion checks it.
        QApplication::processEvents();
        ASSERT_TRUE(form->isMaximized());
        // When destroyedWhileShown is set, the form leaves scope still shown. The values must
        // therefore be written on destruction as well as on hiding.
        if (!destroyedWhileShown)
          form->hide();
      }
      const std::string what = std::string(destroyedWhileShown ? "destroyed" : "hidden") +
                               (c.storedBefore ? ", stored before" : ", nothing stored");
      EXPECT_EQ(stored("Width"), c.width) << what;
      EXPECT_EQ(stored("Height"), c.height) << what;
      EXPECT_EQ(stored("Top"), c.top) << what;
      EXPECT_EQ(stored("Left"), c.left) << what;
      EXPECT_EQ(stored("WindowState"), 2) << what;
    }
}

// With the preference cleared the form has no key to read or write, so hiding stores nothing. A
// fixed-size window is still centred on the primary screen: 300 by 200 on a 1920 by 1080 screen
// lands at (810, 440).
TEST_F(Placement, NoPreferenceStoresNothingButCentresAFixedWindow) {
  testPreference = nullptr;
  class TfrmFixed : public TfrmAnyForm {
  public:
    TfrmFixed() { setFixedSize(300, 200); }
  };
  auto form = TfrmAnyForm::Create<TfrmFixed>();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(form->pos(), QPoint((screen.width() - 300) / 2, (screen.height() - 200) / 2));
  form->show();
  form->hide();
  // -1 is the missing-value result, so nothing was written under the class key.
  EXPECT_EQ(RegReadInteger(HKEY::HKEY_CURRENT_USER, QStringLiteral("TfrmFixed\\MdiMode"),
                           QStringLiteral("Width")),
            -1);
}

// With an empty path the key path is just the key name. Reading back through "\TfrmPlaced\Grid"
// shows the key sits directly under the hive. An empty placement mode drops the mode segment and
// leaves only the class name.
TEST_F(Placement, EachModeHasItsOwnKeyAndAnEmptyPathStartsAtTheHive) {
  preference.path.clear();
  auto form = TfrmAnyForm::Create<TfrmPlaced>();
  EXPECT_EQ(form->GetPlacementKeyName(), QStringLiteral("TfrmPlaced\\MdiMode"));
  // Changing the mode swaps the last key segment, so one form can keep a separate placement for
  // each mode.
  form->SetPlacementMode(QStringLiteral("Grid"));
  EXPECT_EQ(form->GetPlacementKeyPath(), QStringLiteral("TfrmPlaced\\Grid"));
  form->show();
  form->resize(321, 123);
  form->hide();
  EXPECT_EQ(RegReadInteger(HKEY::HKEY_CURRENT_USER, QStringLiteral("\\TfrmPlaced\\Grid"),
                           QStringLiteral("Width")),
            321);
  form->SetPlacementMode(QString());
  EXPECT_EQ(form->GetPlacementKeyName(), QStringLiteral("TfrmPlaced"));
}

// ---------------------------------------------------------------------------------------------

namespace {

// Captures every help URL instead of opening it, and records message boxes through a scripted
// interaction. TearDown clears the opener, the help file name and the interaction so no later test
// inherits them.
struct Help : ::testing::Test {
  QList<QUrl> opened;
  std::shared_ptr<TScriptedUserInteraction> seam = std::make_shared<TScriptedUserInteraction>();
  void SetUp() override {
    SetHelpOpener([this](const QUrl &Url) {
      opened << Url;
      // Returning true reports the URL as opened, so no fallback message is expected.
      return true;
    });
    SetUserInteraction(seam);
  }
  void TearDown() override {
    SetHelpOpener(nullptr);
    SetApplicationHelpFile(QString());
    SetUserInteraction(nullptr);
  }
};

} // namespace

// The help file name is resolved beside the executable. Plain F1 opens the absolute file URL, F1
// with a nonzero HelpContext appends "#" and the context to the bare name, and Ctrl+F1 opens the
// bare name. Every other modifier combination opens nothing but still consumes the key.
TEST_F(Help, F1OpensTheHelpFileBesideTheProgramOrSaysItIsMissing) {
  const QString dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  const QString name = QStringLiteral("fTempl_test_help.html");
  QFile file(dir + name);
  // The empty file must exist for the plain F1 case. Removing it later is what triggers the
  // missing-file message.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  SetApplicationHelpFile(name);
  auto form = TfrmAnyForm::Create<TfrmAnyForm>();
  auto *edit = new QLineEdit(form.get());
  form->show();

  // Each case sets HelpContext and the modifiers and gives the expected URL. For example, context
  // 42 yields the bare name's file URL followed by "#42".
  const struct {
    const char *what;
    int context;
    Qt::KeyboardModifiers mods;
    QString url; // empty: nothing opened
  } cases[] = {
      {"F1", 0, Qt::NoModifier, QUrl::fromLocalFile(dir + name).toString()},
      {"F1 with a context", 42, Qt::NoModifier, QUrl::fromLocalFile(name).toString() + "#42"},
      {"Ctrl+F1: the name unchanged", 0, Qt::ControlModifier, QUrl::fromLocalFile(name).toString()},
      {"Shift+F1", 0, Qt::ShiftModifier, ""},
      {"Alt+F1", 0, Qt::AltModifier, ""},
      {"Ctrl+Shift+F1", 0, Qt::ControlModifier | Qt::ShiftModifier, ""},
  };
  for (const auto &c : cases) {
    opened.clear();
    form->HelpContext = c.context;
    // F1 is taken by the window even when a control has the focus.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_F1, c.mods);
    // The event goes to the child edit rather than the form, showing the window handles F1
    // wherever the focus is. isAccepted proves the key is consumed in every case, including those
    // that open nothing.
    QApplication::sendEvent(edit, &event);
    EXPECT_TRUE(event.isAccepted()) << c.what;
    if (c.url.isEmpty())
      EXPECT_TRUE(opened.isEmpty()) << c.what;
    else {
      ASSERT_EQ(opened.size(), 1) << c.what;
      EXPECT_EQ(opened.front().toString(), c.url) << c.what;
    }
  }
  // No error box appeared in any case while the file existed.
  EXPECT_TRUE(seam->Shown.isEmpty());

  // After the file is removed, plain F1 opens nothing and shows exactly one error box. It names
  // the file and the directory with its trailing slash.
  file.remove();
  opened.clear();
  form->HelpContext = 0;
  QTest::keyClick(edit, Qt::Key_F1);
  EXPECT_TRUE(opened.isEmpty());
  ASSERT_EQ(seam->Shown.size(), 1);
  EXPECT_EQ(seam->Shown.front().DlgType, mdtError);
  EXPECT_EQ(seam->Shown.front().Text, QStringLiteral("Файл довідки \"") + name +
                                          QStringLiteral("\" за шляхом \"") + dir +
                                          QStringLiteral("\" не знайдено."));
}

// ---------------------------------------------------------------------------------------------

namespace {

// Logs its calls into the shared list, so the factory call, Load and SaveAll can be compared in
// order.
struct RecordingCommander : IGridCommander {
  QStringList *log;
  explicit RecordingCommander(QStringList *Log) : log(Log) {}
  void Load(const QStringList &Grids) override { *log << "Load:" + Grids.join(','); }
  void SaveAll(int Options) override { *log << "SaveAll:" + QString::number(Options); }
};

class TfrmNoGrids : public TfrmAnyForm {
public:
  // Opting out gives the form the null commander without calling the factory; the empty log proves
  // this.
  bool UseGridCommander() override { return false; }
};

class TfrmCounting : public TfrmAnyForm {
public:
  QStringList *log = nullptr;
  void GridCommanderCreated() override {
    if (log)
      *log << "Created";
  }
};

} // namespace

// With no main form offering preferences, the factory receives null. By the time the form is gone,
// the log holds the factory call, then Load with an empty grid list, then SaveAll with 1.
TEST(TfrmAnyForm, GridCommanderLivesWithTheForm) {
  QStringList log;
  SetGridCommanderFactory([&](TfrmAnyForm &, QObject *Preferences) {
    log << (Preferences ? "with preferences" : "without preferences");
    return std::make_unique<RecordingCommander>(&log);
  });
  {
    auto form = TfrmAnyForm::Create<TfrmAnyForm>();
    EXPECT_NE(form->GridCommander, nullptr);
  }
  EXPECT_EQ(log, (QStringList{"without preferences", "Load:", "SaveAll:1"}));
  log.clear();
  {
    auto form = TfrmAnyForm::Create<TfrmNoGrids>();
    EXPECT_NE(dynamic_cast<TNullGridCommander *>(form->GridCommander.get()), nullptr);
  }
  EXPECT_TRUE(log.isEmpty());
  // Without a factory the form falls back to the null commander, so GridCommander still holds an
  // object.
  SetGridCommanderFactory(nullptr);
  auto plain = TfrmAnyForm::Create<TfrmAnyForm>();
  EXPECT_NE(dynamic_cast<TNullGridCommander *>(plain->GridCommander.get()), nullptr);
}

// Initialize replaces a caption equal to the object name, or to the object name without its "frm"
// prefix, with the application display name. Any other caption is kept, and an empty caption stays
// empty.
TEST(TfrmAnyForm, CreationSetsItsStateAndTheCaptionRule) {
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Оновлення"));
  const struct {
    QString name, caption, expected;
  } cases[] = {{"frmSettings", "frmSettings", "Оновлення"},
               {"frmSettings", "Settings", "Оновлення"},
               {"frmSettings", "Налаштування", "Налаштування"},
               {"frmSettings", "", ""}};
  for (const auto &c : cases) {
    TfrmAnyForm form;
    form.setObjectName(c.name);
    form.setWindowTitle(c.caption);
    // The checks below show the state Initialize leaves: modified, MdiMode placement, statistics
    // on, loaded, and the class name as the usage name.
    form.Initialize();
    EXPECT_EQ(form.windowTitle(), c.expected) << c.caption.toStdString();
    EXPECT_TRUE(form.Modified);
    EXPECT_EQ(form.PlacementMode, QStringLiteral("MdiMode"));
    EXPECT_TRUE(form.UsageStatsEnabled);
    EXPECT_TRUE(form.IsLoaded);
    EXPECT_EQ(form.GetUsageStatsName(), QStringLiteral("TfrmAnyForm"));
  }
  TfrmAnyForm form;
  form.Initialize();
  // SaveChanges reports success and clears Modified on a form with nothing of its own to save.
  EXPECT_TRUE(form.SaveChanges());
  EXPECT_FALSE(form.Modified);
  EXPECT_FALSE(form.NeedsSaveQuestion()); // not an MDI child
}

// A system close is refused for a shown, normal, modeless window that is not active. Minimising it
// or making it modal lifts the refusal, and the program's own close() still succeeds.
TEST(TfrmAnyForm, SystemCloseOfAnInactiveModelessWindowIsRefused) {
  auto form = TfrmAnyForm::Create<TfrmAnyForm>();
  form->show();
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  EXPECT_FALSE(form->CanSystemClose());
  form->showMinimized();
  EXPECT_TRUE(form->CanSystemClose());
  form->showNormal();
  // Makes the other window active again, so the modal case differs from the first only by
  // modality.
  QApplication::setActiveWindow(&other);
  form->setModal(true);
  EXPECT_TRUE(form->CanSystemClose());
  // The program's own close is not a system close.
  form->setModal(false);
  EXPECT_TRUE(form->close());
}

namespace {

// Offers the window-item and preferences interfaces but not the session one. Each call is logged
// as text so the exact sequence and arguments can be compared.
class TMainForm : public QObject, public IMainFormWindowItem, public IMainFormPreferences {
public:
  QStringList calls;
  QObject *preferences = nullptr;
  void SetWindowItem(QWidget *Form, const QString &Text) override {
    calls << QStringLiteral("SetWindowItem %1 %2").arg(Form ? "form" : "nil", Text);
  }
  void SetFlag(bool Value) override { calls << QStringLiteral("SetFlag %1").arg(Value); }
  QObject *GetObject() override { return preferences; }
  void PutText(int Value, const QString &Text) override {
    calls << QStringLiteral("PutText %1 '%2'").arg(Value).arg(Text);
  }
  void PutValue(int Value) override { calls << QStringLiteral("PutValue %1").arg(Value); }
};

} // namespace

// The MainForm helpers do nothing and return null for a null main form or a plain QObject. With
// TMainForm registered, attach and detach pass the form and then nil with the activation text, and
// the send helpers forward their value and text.
TEST(MainFormInterfaces, CallsReachOnlyAMainFormThatOffersThem) {
  QObject plain;
  for (QObject *mainForm : {static_cast<QObject *>(nullptr), &plain}) {
    MainFormSetWindowItem(mainForm, nullptr, QStringLiteral("x"));
    MainFormSetFlag(mainForm, true);
    MainFormPutText(mainForm, 1, QStringLiteral("x"));
    MainFormPutValue(mainForm, 1);
    EXPECT_EQ(MainFormGetObject(mainForm), nullptr);
    EXPECT_EQ(MainFormGetValue(mainForm), nullptr);
  }
  TMainForm main;
  main.preferences = &plain;
  EXPECT_EQ(MainFormGetObject(&main), &plain);
  SetApplicationMainForm(&main);
  auto form = TfrmAnyForm::Create<TfrmAnyForm>();
  form->ActivationText = QStringLiteral("Вікно");
  form->AttachToMainForm();
  form->DetachFromMainForm();
  form->SendMainFormText(0, QString());
  form->SendMainFormValue(0);
  SetApplicationMainForm(nullptr);
  EXPECT_EQ(main.calls, (QStringList{"SetWindowItem form Вікно", "SetWindowItem nil Вікно",
                                     "PutText 0 ''", "PutValue 0"}));
}

namespace {

// Frame that takes part through the interface and records the last flag it was given.
class TReadOnlyFrame : public QWidget, public IReadOnlyFrame {
public:
  bool readOnly = false;
  void SetReadOnly(bool Value) override { readOnly = Value; }
};

} // namespace

// SetControlReadOnly chooses the effect by control kind. Edits, memos and spin boxes become
// read-only, and spin boxes also lose their buttons. Combos, check boxes, radio buttons and group
// boxes are disabled. Grids stop editing and select whole rows. List items lose their enabled
// flag, the frame gets SetReadOnly, and a label is left alone. The second pass undoes all of this
// with false.
TEST(TfrmAnyForm, SetControlReadOnlyByKindOfControl) {
  auto form = TfrmAnyForm::Create<TfrmAnyForm>();
  auto *edit = new QLineEdit(form.get());
  auto *memo = new QPlainTextEdit(form.get());
  auto *spin = new QSpinBox(form.get());
  auto *combo = new QComboBox(form.get());
  auto *check = new QCheckBox(form.get());
  auto *radio = new QRadioButton(form.get());
  auto *group = new QGroupBox(form.get());
  auto *grid = new QTableView(form.get());
  auto *list = new QListWidget(form.get());
  list->addItem(QStringLiteral("перший"));
  list->addItem(QStringLiteral("другий"));
  auto *frame = new TReadOnlyFrame;
  frame->setParent(form.get());
  auto *text = new QLabel(QStringLiteral("текст"), form.get());

  for (bool readOnly : {true, false}) {
    // Every descendant is passed, including the internal children of the composite widgets, so
    // objects with no rule of their own are exercised too.
    for (QObject *control : form->findChildren<QObject *>())
      form->SetControlReadOnly(control, readOnly);
    EXPECT_EQ(edit->isReadOnly(), readOnly);
    EXPECT_EQ(memo->isReadOnly(), readOnly);
    EXPECT_EQ(spin->isReadOnly(), readOnly);
    EXPECT_EQ(spin->buttonSymbols() == QAbstractSpinBox::NoButtons, readOnly);
    EXPECT_EQ(combo->isEnabled(), !readOnly);
    EXPECT_EQ(check->isEnabled(), !readOnly);
    EXPECT_EQ(radio->isEnabled(), !readOnly);
    EXPECT_EQ(group->isEnabled(), !readOnly);
    EXPECT_EQ(grid->editTriggers() == QAbstractItemView::NoEditTriggers, readOnly);
    EXPECT_EQ(grid->selectionBehavior() == QAbstractItemView::SelectRows, readOnly);
    for (int i = 0; i < list->count(); ++i)
      EXPECT_EQ(bool(list->item(i)->flags() & Qt::ItemIsEnabled), !readOnly);
    EXPECT_EQ(frame->readOnly, readOnly);
    EXPECT_TRUE(text->isEnabled()); // a plain label is not an input
  }
}

// Children are visited before their parent, so "inner" comes before "panel". The class filter
// skips plain QObjects, and the edits come out as inner, then outer.
TEST(ForEachComponentOfClass, DescendsIntoControlsBeforeVisitingThem) {
  QWidget root;
  root.setObjectName(QStringLiteral("root"));
  auto *panel = new QWidget(&root);
  panel->setObjectName(QStringLiteral("panel"));
  auto *inner = new QLineEdit(panel);
  inner->setObjectName(QStringLiteral("inner"));
  auto *outer = new QLineEdit(&root);
  outer->setObjectName(QStringLiteral("outer"));
  auto *plain = new QObject(&root);
  plain->setObjectName(QStringLiteral("plain"));
  QStringList widgets, edits;
  ForEachComponentOfClass<QWidget>(&root, [&](QWidget *W) { widgets << W->objectName(); });
  ForEachComponentOfClass<QLineEdit>(&root, [&](QLineEdit *E) { edits << E->objectName(); });
  EXPECT_EQ(edits, (QStringList{"inner", "outer"}));
  EXPECT_TRUE(widgets.indexOf("inner") < widgets.indexOf("panel"));
  EXPECT_FALSE(widgets.contains("plain"));
}

// Toolbar icons take the preference's IconSize when it is positive. Both 0 and -1 leave the
// default size of a fresh reference QToolBar.
TEST_F(Placement, ToolbarIconsFollowThePreferencesIconSize) {
  class TfrmWithToolbar : public TfrmPlaced {
  public:
    QToolBar *bar = new QToolBar(this);
  };
  const struct {
    int size;
    QSize expected;
  } cases[] = {{24, {24, 24}}, {0, {}}, {-1, {}}};
  for (const auto &c : cases) {
    // A new preference for each case. The global points at it only for this pass, and the form
    // built from it is gone before the next pass.
    struct : TestPreference {
      int size = 0;
      int IconSize() const override { return size; }
    } sized;
    sized.size = c.size;
    testPreference = &sized;
    QToolBar reference;
    auto form = TfrmAnyForm::Create<TfrmWithToolbar>();
    EXPECT_EQ(form->bar->iconSize(), c.expected.isValid() ? c.expected : reference.iconSize())
        << c.size;
  }
}

// Ctrl+Space does nothing while PopupMenu is unset. Once a menu is set, only plain Ctrl+Space
// shows it; Ctrl+Shift+Space does not.
TEST(TfrmAnyForm, CtrlSpaceOpensThePopupMenu) {
  auto form = TfrmAnyForm::Create<TfrmAnyForm>();
  auto *edit = new QLineEdit(form.get());
  form->show();
  // Pressed before PopupMenu is set, so the form has no menu to show.
  QTest::keyClick(edit, Qt::Key_Space, Qt::ControlModifier);
  QMenu menu;
  menu.addAction(QStringLiteral("Експорт"));
  form->PopupMenu = &menu;
  QTest::keyClick(edit, Qt::Key_Space, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_FALSE(menu.isVisible());
  QTest::keyClick(edit, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
}

namespace {

// Logs every MDI list and child-event call by name.
class TMdiMainForm : public QObject, public IMdiWindowList, public IMdiChildEvents {
public:
  QStringList calls;
  void AddWindow(QWidget *) override { calls << "AddWindow"; }
  void RemoveWindow(QWidget *) override { calls << "RemoveWindow"; }
  void UpdateWindow(QWidget *) override { calls << "UpdateWindow"; }
  void ChildShown(QWidget *) override { calls << "ChildShown"; }
  void ChildClosed(QWidget *) override { calls << "ChildClosed"; }
  void ModalShown(QWidget *) override { calls << "ModalShown"; }
};

} // namespace

// An MDI child reports AddWindow and ChildShown when shown, UpdateWindow when its title changes,
// and RemoveWindow then ChildClosed on close. A modal window reports only ModalShown; its later
// title change adds no UpdateWindow.
TEST(MainFormInterfaces, ChildWindowsAndModalWindowsAreReported) {
  TMdiMainForm main;
  SetApplicationMainForm(&main);
  {
    auto child = TfrmAnyForm::Create<TfrmAnyForm>();
    child->FormStyle = TfrmAnyForm::fsMDIChild;
    child->show();
    child->setWindowTitle(QStringLiteral("Новий заголовок"));
    child->Modified = false; // no save question
    child->close();
  }
  EXPECT_EQ(main.calls, (QStringList{"AddWindow", "ChildShown", "UpdateWindow", "RemoveWindow",
                                     "ChildClosed"}));
  main.calls.clear();
  {
    auto modal = TfrmAnyForm::Create<TfrmAnyForm>();
    // The zero-delay timer ends the modal loop with 1 as soon as it runs. The five-second timer
    // ends it with -1 only if that never happens. Both are parented to the form, so neither
    // outlives it.
    QTimer::singleShot(0, modal.get(), [&] { modal->done(1); });
    QTimer::singleShot(5000, modal.get(), [&] { modal->done(-1); });
    EXPECT_EQ(modal->ShowModal(), 1);
    modal->setWindowTitle(QStringLiteral("інший"));
  }
  EXPECT_EQ(main.calls, QStringList{"ModalShown"});
  SetApplicationMainForm(nullptr);
}
