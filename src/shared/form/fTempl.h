// The base of every window: F1 help (an HTML file opened through the desktop), Ctrl+Space for
// the popup menu, the window's placement kept per user in the registry store and restored on
// the next opening, a grid commander for the window's grids, read-only switching of controls,
// and the notifications an application main form may want (this program has none).
//
// Construction is in two phases: the constructor builds the window, Initialize() then runs
// what needs the finished object (its virtual operations): use TfrmAnyForm::Create<T>(...).
#pragma once

#include <QDialog>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

class QMenu;

// What the base form and its windows need of the user preferences: where the placement is kept,
// the icon size of the toolbars and whether the user is an administrator.
class IFormPreference {
public:
  virtual ~IFormPreference() = default;
  // "\SOFTWARE\Dalmek\<program>\" or empty.
  virtual QString RegistryPath() const = 0;
  virtual int IconSize() const = 0;
  // Whether the user may see every column of a grid; a preference without users says yes.
  virtual bool IsAdministrator() const { return true; }
};

class TDBGridEh;

// What a grid commander does for a grid.
enum TGridOption : uint8_t {
  goSort = 1,
  goLayout = 2,
  goRestoreDefault = 4,
  goDichromatic = 8,
  goExport = 16
};
using TGridOptions = uint8_t;
constexpr TGridOptions AllGridOptions =
    goSort | goLayout | goRestoreDefault | goDichromatic | goExport;

// What the base form and its windows need of a grid commander: load the settings of its grids
// (all of them for an empty list) and save them. A commander that keeps settings also saves
// one grid's and stops serving a grid in some of its options; one that keeps none does neither.
class IGridCommander {
public:
  virtual ~IGridCommander() = default;
  virtual void Load(const QStringList &Grids) = 0;
  virtual void SaveAll(int Options) = 0;
  virtual bool KeepsSettings() const { return false; }
  virtual void SaveGrid(TGridOptions Options, TDBGridEh *Grid) {}
  virtual void UnRegister(TDBGridEh *Grid, TGridOptions Options) {}
};

// The commander of a window without grid settings: does nothing.
class TNullGridCommander : public IGridCommander {
public:
  void Load(const QStringList &) override {}
  void SaveAll(int) override {}
};

class TfrmAnyForm;
// Makes the grid commander of a form (Preferences: what the main form offers, or nullptr);
// until one is installed every form gets a TNullGridCommander.
using TGridCommanderFactory =
    std::function<std::unique_ptr<IGridCommander>(TfrmAnyForm &Form, QObject *Preferences)>;
void SetGridCommanderFactory(TGridCommanderFactory Factory);

// The help file of the application (a name relative to the program's folder) and how a help
// file is opened (the desktop's opener unless a test replaces it).
QString ApplicationHelpFile();
void SetApplicationHelpFile(const QString &FileName);
void SetHelpOpener(std::function<bool(const QUrl &)> Opener);

// What an application main form with child windows may offer (operations in their positions;
// the ones no caller fixes are reserved).
class IMdiWindowList {
public:
  static constexpr const char *IID = "{414C4C51-0DC3-4AD2-A3C1-BD8917B6A4BA}";
  virtual ~IMdiWindowList() = default;
  virtual void AddWindow(QWidget *Form) = 0;
  virtual void RemoveWindow(QWidget *Form) = 0;
  virtual void UpdateWindow(QWidget *Form) = 0;
};

class IMdiChildEvents {
public:
  static constexpr const char *IID = "{E85FC50C-BAFF-4392-A327-EEBBF0FDDE1F}";
  virtual ~IMdiChildEvents() = default;
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual void ChildShown(QWidget *Form) = 0;
  virtual void ChildClosed(QWidget *Form) = 0;
  virtual void ModalShown(QWidget *Form) = 0;
};

// Frames placed on a form that can switch to view mode themselves.
class IReadOnlyFrame {
public:
  static constexpr const char *IID = "{E553A643-B20C-4F31-A2D1-74A5FA8505E7}";
  virtual ~IReadOnlyFrame() = default;
  virtual void SetReadOnly(bool Value) = 0;
};

class TfrmAnyForm : public QDialog {
  Q_OBJECT

public:
  enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
  enum TPosition { poDesigned, poScreenCenter, poDesktopCenter };

  explicit TfrmAnyForm(QWidget *Parent = nullptr);
  ~TfrmAnyForm() override;

  template <class T, class... Args> static std::unique_ptr<T> Create(Args &&...A) {
    auto form = std::make_unique<T>(std::forward<Args>(A)...);
    form->Initialize();
    return form;
  }
  // The second phase of construction (runs once).
  void Initialize();

  std::unique_ptr<IGridCommander> GridCommander;
  QString PlacementMode;
  QString ActivationText;
  bool UsageStatsEnabled = false;
  QString UsageStatsName;
  bool Modified = false;
  std::unique_ptr<QObject> OwnedObject;
  IFormPreference *Preference = nullptr;
  bool IsLoaded = false;
  TFormStyle FormStyle = fsNormal;
  TPosition Position = poScreenCenter;
  int HelpContext = 0;
  QMenu *PopupMenu = nullptr;

  // The class name of the finished object ("TfrmAnyForm", "TfrmTemplatePBOk", ...).
  QString ClassName() const;

  virtual bool IsUsageStatsEnabled() { return true; }
  virtual QString GetUsageStatsName() { return ClassName(); }
  virtual void InitPreference();
  virtual bool SaveChanges();
  virtual bool DiscardChanges();
  virtual bool CancelClose() { return false; }
  virtual bool NeedsSaveQuestion() { return FormStyle == fsMDIChild && Modified; }
  virtual void AttachToMainForm();
  virtual void DetachFromMainForm();
  virtual void SendMainFormText(int Value, const QString &Text);
  virtual void SendMainFormValue(int Value);
  virtual void GridCommanderCreated() {}
  // A close asked by the window system (title bar, Alt+F4).
  virtual bool CanSystemClose();
  virtual void SetControlReadOnly(QObject *Component, bool ReadOnly);
  virtual void PrepareShowModal();
  virtual QString GetPlacementKeyName();
  virtual QString GetPlacementKeyPath();
  virtual void SetPlacementMode(const QString &Mode);
  virtual bool UseGridCommander() { return true; }

  int ShowModal();
  // Every way of closing ends here: the close question (when bound) may refuse, then
  // FormClose runs and the window goes.
  void done(int Result) override;
  // Writes the placement now (also done when the window is hidden and when it is destroyed).
  void SavePlacement();

protected:
  virtual void FormCreate();
  virtual void FormActivate();
  virtual void FormDeactivate();
  virtual void FormShow();
  // Returns whether the key was taken.
  virtual bool FormKeyDown(QObject *Sender, QKeyEvent *Event);
  // When a descendant wants the save question on closing (CanClose in, out).
  virtual void FormCloseQuery(bool &CanClose);
  // Records the use of the window when the main form offers a session for it.
  virtual void FormClose();
  bool FBindCloseQuery = false;

  void keyPressEvent(QKeyEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
  void hideEvent(QHideEvent *Event) override;
  void changeEvent(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void ApplyPlacement();
  void RestorePlacement();
  void OpenHelp(bool Ctrl);
  bool FInitialized = false;
  bool FShownSinceSave = false;
  QString FSavedKey; // the key as the finished object named it, for saving at destruction
};
