#include "tovek/cUpdatePatchHelpers.h"

#include "backup/cDBBackup.h"
#include "backup/cDBRestore.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/cWaitForm.h"
#include "shared/lib/libDialogs.h"
#include "tovek/cRunBackupNote.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStyleOption>
#include <QTemporaryFile>
#include <QTreeView>
#include <algorithm>

// --- TManageBaseConnect ---------------------------------------------------------------------

TManageBaseConnect::TManageBaseConnect(TOracleSessionEx *Session) : Session(Session) {
  TOVEK_ASSERT(Session != nullptr, QStringLiteral("TManageBaseConnect.Create: Session"));
}

void TManageBaseConnect::Connect() { Session->SetConnected(true); }

void TManageBaseConnect::Disconnect() { Session->SetConnected(false); }

bool TManageBaseConnect::IsConnected() { return Session->Connected(); }

TOracleSession *TManageBaseConnect::GetSession() { return Session; }

QString TManageBaseConnect::GetLogonUser() { return Session->LogonUsername; }

QString TManageBaseConnect::GetLogonPassword() { return Session->LogonPassword; }

bool TManageBaseConnect::RequestLoginPassword(QString &UserName, QString &Password) {
  if (!OnRequestLogin)
    throw EMustntQuest(QStringLiteral("В даному режимі немає можливости \r\nотримати логін та "
                                      "пароль користувача"));
  return OnRequestLogin(UserName, Password);
}

// --- Save dialog ---------------------------------------------------------------------------

namespace {

TSaveDialogFunc &saveDialogFunc() {
  static TSaveDialogFunc func;
  return func;
}

// "Name (*.a)|*.a|All (*.*)|*.*" in Qt's form: the descriptions already carry their masks.
QString qtFilter(const QString &Filter) {
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i < parts.size(); i += 2)
    out << parts[i];
  return out.join(QStringLiteral(";;"));
}

// The file list with its sizes in Ukrainian units: the locale's data gives Qt the Latin
// "KiB", "MiB", ... whatever the language.
class TUkrainianSizes : public QIdentityProxyModel {
public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex &Index, int Role) const override {
    QVariant value = QIdentityProxyModel::data(Index, Role);
    if (Role != Qt::DisplayRole || Index.column() != 1 || value.typeId() != QMetaType::QString)
      return value;
    static const struct {
      const char *latin;
      const char *ukrainian;
    } units[] = {{" KiB", " КіБ"}, {" MiB", " МіБ"},      {" GiB", " ГіБ"},
                 {" TiB", " ТіБ"}, {" bytes", " байтів"}, {" byte", " байт"}};
    QString text = value.toString();
    for (const auto &unit : units)
      if (text.endsWith(QLatin1String(unit.latin))) {
        text.chop(qsizetype(qstrlen(unit.latin)));
        return text + QString::fromUtf8(unit.ukrainian);
      }
    return text;
  }
};

} // namespace

bool ExecuteSaveDialog(const TSaveDialogRequest &Request, QString &FileName) {
  if (saveDialogFunc())
    return saveDialogFunc()(Request, FileName);
  if (!UserInteraction().CanShowWindows())
    return false; // nobody to ask: the same as a cancelled dialog
  QFileDialog dialog(Request.Owner, Request.Title, Request.InitialDir, qtFilter(Request.Filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Overwriting is asked by the callers' own file checks.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!Request.DefaultExt.isEmpty())
    dialog.setDefaultSuffix(Request.DefaultExt);
  dialog.setProxyModel(new TUkrainianSizes(&dialog));
  if (!Request.FileName.isEmpty())
    dialog.selectFile(Request.FileName);
  // Room for the Ukrainian column titles and the places list (Qt's own dialog; a desktop's
  // native one has no such parts and sizes itself), as far as the screen has it: the dialog's
  // buttons must stay on it.
  QSize wanted = dialog.size().expandedTo(QSize(760, 460));
  if (const QScreen *shown = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen())
    wanted = wanted.boundedTo(shown->availableGeometry().size() * 9 / 10);
  dialog.resize(wanted.expandedTo(dialog.minimumSizeHint()));
  if (auto *splitter = dialog.findChild<QSplitter *>(QStringLiteral("splitter")))
    splitter->setSizes({dialog.width() * 2 / 9, dialog.width() * 7 / 9});
  if (auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Narrower than designed, the names keep their room: the kinds of entry give way.
    if (dialog.width() < 760)
      list->setColumnHidden(2, true);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  FileName = dialog.selectedFiles().first();
  return true;
}

void SetSaveDialogFunc(TSaveDialogFunc Func) { saveDialogFunc() = std::move(Func); }

// --- TSilentBackupHelper -------------------------------------------------------------------

TSilentBackupHelper::TSilentBackupHelper(TOracleSessionEx *Session,
                                         TRequestLoginEvent OnRequestLogin,
                                         IApplicationParams *AppParams,
                                         IPatchExecutor *PatchExecutor, IShowProgress *Progress,
                                         const QString &TempDir)
    : FPatchExecutor(PatchExecutor), FAppParams(AppParams) {
  FConnectionManager = std::make_shared<TManageBaseConnect>(Session);
  FConnectionManager->OnRequestLogin = std::move(OnRequestLogin);
  FBackup = std::make_unique<TcDBBackup>(Progress, FConnectionManager, AppParams,
                                         std::make_shared<TNullStartupRequestControler>());
  FRestore = std::make_unique<TcDBRestore>(Progress, FConnectionManager, AppParams,
                                           std::make_shared<TNullStartupRequestControler>());
  const QString archive = QDir(TempDir).filePath(QStringLiteral("UpdateBackup.bkp"));
  FBackup->SetArchiveName(archive);
  FRestore->SetArchiveName(archive);
}

TSilentBackupHelper::~TSilentBackupHelper() {
  if (!FBackup || FBackup->ArchiveName().isEmpty())
    return;
  QFile::remove(FBackup->ArchiveName());
  try {
    TRunBackupNote::Forget(FBackup->ArchiveName());
  } catch (const ERegistryException &) {
    // A note that stays names a file that is gone, and the next start drops it unsaid.
  }
}

QString TSilentBackupHelper::BackupArchiveName() const { return FBackup->ArchiveName(); }

bool TSilentBackupHelper::PrepareBackup() {
  if (!FPatchExecutor->GetRestoreOnError())
    return true;
  if (FBackup->IsPrepare(FBackup->ArchiveName(), QString()))
    return true;
  // The preparation has reported its failure. When the folder is the cause the user may choose
  // another file; the backup is then prepared again, so that a run never starts with a backup
  // that cannot be made.
  if (CheckBackupFolder(QFileInfo(FBackup->ArchiveName()).absolutePath()))
    return false;
  if (!AskBackupFile())
    return false;
  return FBackup->IsPrepare(FBackup->ArchiveName(), QString());
}

bool TSilentBackupHelper::DoBackup() {
  if (!FPatchExecutor->GetRestoreOnError())
    return true;
  const bool result = FBackup->IsExecute();
  FBackupFailed = !result;
  if (result) {
    // Until the run's window removes it, the backup is the user's way back: a run killed
    // before then leaves a note of where it is.
    try {
      TRunBackupNote::Record(FBackup->ArchiveName());
    } catch (const ERegistryException &e) {
      FAppParams->AddLog(QStringLiteral("Не вдалося записати, де лежить резервна копія бази "
                                        "даних: %1")
                             .arg(e.Message()));
    }
  }
  FConnectionManager->Connect();
  return result;
}

bool TSilentBackupHelper::Restore() {
  if (!FPatchExecutor->GetRestoreOnError())
    return true;
  return FRestore->IsPrepare(FBackup->ArchiveName()) && FRestore->IsExecute();
}

bool TSilentBackupHelper::CopyBackupTo(const QString &FileName) {
  // Without a backup of this run (none is made without restore, a failed one is no backup)
  // there is nothing to copy, and a file of that name is the user's own: it stays.
  if (!FPatchExecutor->GetRestoreOnError() || FBackupFailed ||
      !QFileInfo::exists(FBackup->ArchiveName()))
    return false;
  CopyFileReplacing(FBackup->ArchiveName(), FileName);
  return true;
}

bool TSilentBackupHelper::CheckBackupFolder(const QString &Folder) {
  bool usable = QDir().mkpath(Folder);
  if (usable) {
    // The test file gets a name of its own, so that a file the user keeps there is neither
    // taken for a fault of the folder nor deleted with the test.
    QTemporaryFile file(QDir(Folder).filePath(QStringLiteral("foo.XXXXXX.tmp")));
    file.setAutoRemove(false);
    usable = file.open();
    if (usable) {
      const QByteArray path = QFile::encodeName(file.fileName());
      usable = file.write(path) == path.size() && file.flush();
      file.close();
      usable = file.remove() && usable;
    }
  }
  if (!usable)
    MessageDlgEx(QStringLiteral("Директорiя \"%1\" не icнyє або вона недоступна для запису.\r\n"
                                "Оберiть директорiю для збереження файла резевної копiї.")
                     .arg(Folder),
                 mdtWarning, MsgButtons({mbkOk}));
  return usable;
}

bool TSilentBackupHelper::AskBackupFile() {
  TSaveDialogRequest request;
  request.Filter = QStringLiteral("Архіви БД (*.bkp)|*.bkp|Всі файли (*.*)|*.*");
  request.DefaultExt = QStringLiteral("bkp");
  const QFileInfo current(FBackup->ArchiveName());
  request.InitialDir = current.absolutePath();
  request.FileName = current.fileName();
  QString chosen;
  if (!ExecuteSaveDialog(request, chosen))
    return false;
  const QString name = QFileInfo(chosen).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || name.mid(dot) != QStringLiteral(".bkp")) {
    MessageDlgEx(QStringLiteral("Операцію перервано. Розширення файла має бути .bkp"), mdtError,
                 MsgButtons({mbkOk}));
    return false;
  }
  if (!CheckBackupFolder(QFileInfo(chosen).absolutePath()))
    return false;
  FBackup->SetArchiveName(chosen);
  return true;
}

// --- TProgressHelper ------------------------------------------------------------------------

namespace {

// The splash: cannot be closed by the user. It stays on top, so it steps aside while any
// dialog is shown (the logon, a message) and comes back once the last one went.
class TSplashWindow : public QWidget {
public:
  TSplashWindow()
      : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                             Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("frmProgressHelper"));
    Animate = new TAnimate(this);
    Animate->SetCommonAVI(aviCopyFiles);
    Animate->move(0, 0);
    Animate->adjustSize();
    setFixedSize(Animate->width(), Animate->height() + 30);
    Animate->SetActive(true);
    qApp->installEventFilter(this);
  }
  TAnimate *Animate;

  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Watched == this || !Watched->isWidgetType() || !qobject_cast<QDialog *>(Watched) ||
        !static_cast<QWidget *>(Watched)->isWindow())
      return false;
    if (Event->type() == QEvent::Show) {
      if (!FDialogs.contains(Watched))
        FDialogs.append(Watched);
      hide();
    } else if (Event->type() == QEvent::Hide) {
      FDialogs.removeAll(Watched);
      FDialogs.removeIf([](const QPointer<QObject> &Dialog) { return Dialog.isNull(); });
      if (FDialogs.isEmpty())
        show();
    }
    return false;
  }

  // The caption is the splash's only text: the window widens until a title bar, whose letters
  // are bold and usually larger than the window's, can show it.
  void SetCaption(const QString &Caption) {
    setWindowTitle(Caption);
    QFont title = font();
    title.setBold(true);
    if (title.pixelSize() > 0)
      title.setPixelSize(title.pixelSize() * 5 / 4);
    else
      title.setPointSizeF(title.pointSizeF() * 1.25);
    const int needed = QFontMetrics(title).horizontalAdvance(Caption) + 2 * TitleMargin;
    setFixedWidth(std::max(Animate->width(), needed));
  }
  static constexpr int TitleMargin = 24;

protected:
  void closeEvent(QCloseEvent *Event) override { Event->ignore(); }

private:
  QList<QPointer<QObject>> FDialogs; // shown now
};

QPointer<TSplashWindow> &splash() {
  static QPointer<TSplashWindow> window;
  return window;
}

} // namespace

void TProgressHelper::Show(const QString &Caption) {
  Hide();
  if (!UserInteraction().CanShowWindows())
    return;
  auto *window = new TSplashWindow();
  window->SetCaption(Caption);
  if (QScreen *screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  window->show();
  splash() = window;
  QCoreApplication::processEvents();
}

void TProgressHelper::SetText(const QString &Caption) {
  if (splash())
    splash()->SetCaption(Caption);
}

void TProgressHelper::Hide() { delete splash().data(); }

QWidget *TProgressHelper::Splash() { return splash().data(); }

// --- TSpeedButtonEx -------------------------------------------------------------------------

TSpeedButtonEx::TSpeedButtonEx(QWidget *Parent) : QToolButton(Parent) {
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  // A speed button is clicked, never focused: no focus frame over its caption.
  setFocusPolicy(Qt::NoFocus);
}

void TSpeedButtonEx::paintEvent(QPaintEvent *Event) {
  if (Flat() && isEnabled()) {
    QPainter painter(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    if (!Transparent)
      painter.fillRect(r, palette().button());
    painter.setPen(palette().light().color());
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(palette().dark().color());
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
  QToolButton::paintEvent(Event);
}
