#include "tovek/fMainPatchExecute.h"

#include "backup/RestoreRecovery.h"
#include "backup/cBackupRestoreNew.h"
#include "backup/cDBDataStructure.h"
#include "doa/OracleDataSet.h"
#include "doa/OracleError.h"
#include "doa/OracleSession.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/cRunnerPath.h"
#include "engine/core/cUpdateHandlerMethodMapper.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/WaitHook.h"
#include "shared/lib/cProgressControler.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libProgressBars.h"
#include "shared/util/uUtilites.h"
#include "tovek/cCMDCommands.h"
#include "tovek/cCMDPatchExecute.h"
#include "tovek/cPatchExecutorParams.h"
#include "tovek/cRunBackupNote.h"
#include "tovek/fChangeLoginPassw.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStorageInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString crlf = QStringLiteral("\r\n");

// Sizes of the designed window, the least its parts take.
constexpr int StatusHeight = 24;
constexpr int TopHeightWithoutStatus = 72;
constexpr int ClientHeight = 260;
constexpr int DesignedWidth = 473;
constexpr int DesignedButtonsLeft = 384;
constexpr int DesignedButtonWidth = 81;
constexpr int DesignedButtonHeight = 24;
// On a small screen the client panel shrinks down to this, keeping room for the title bar.
constexpr int MinClientHeight = 150;
constexpr int FrameAllowance = 32;

TfrmPatchExecutor::TBackupHelperFactory &backupHelperFactory() {
  static TfrmPatchExecutor::TBackupHelperFactory factory;
  return factory;
}

// The preference object of the window: no path of its own, so the placement key is the
// window's class name and mode directly.
class TEmptyPreference : public IFormPreference {
public:
  QString RegistryPath() const override { return QString(); }
  int IconSize() const override { return 16; }
};

void showErrorDialog(const QString &Text) { MessageDlgEx(Text, mdtError, MsgButtons({mbkOk})); }

} // namespace

void TfrmPatchExecutor::SetBackupHelperFactory(TBackupHelperFactory Factory) {
  backupHelperFactory() = std::move(Factory);
}

// --- start and construction ------------------------------------------------------------------

int TfrmPatchExecutor::Start() {
  // A restore killed while it replaced the database's files is settled before anything else.
  RecoverInterruptedRestoreAtStart();
  // Told before anything else: whatever this start comes to, the user needs that backup.
  const QString leftBackup = TRunBackupNote::Left();
  if (!leftBackup.isEmpty())
    MessageDlgEx(TRunBackupNote::Notice(leftBackup), mdtWarning, MsgButtons({mbkOk}));
  {
    TRegistry registry(HKEY::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(QStringLiteral("\\") + GetInstalledServerKey(), false) ||
        !registry.ValueExists(QStringLiteral("PATH"))) {
      showErrorDialog(QStringLiteral("Встановлення патчу можливе лише на компьютері зі "
                                     "встановленою БД \"Ormela\"."));
      return ecNotRun;
    }
  }
  TProgressHelper::Show(QStringLiteral("Підготовка до запуску..."));
  const auto hideSplash = qScopeGuard([] { TProgressHelper::Hide(); });
  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  if (!form->Prepare(false)) {
    if (!form->GetErrorText().isEmpty())
      showErrorDialog(form->GetErrorText());
    return ecNotRun;
  }
  TProgressHelper::Hide();
  form->ShowModal();
  if (form->RunFailed)
    return ecRunFailed;
  return form->RunRefused ? ecRefused : ecSucceeded;
}

TfrmPatchExecutor::TfrmPatchExecutor(QWidget *Owner)
    : TfrmTemplatePBOk(Owner), FZipExtract(std::make_unique<TZipArchive>()) {
  TOVEK_ASSERT(dmMain != nullptr, QStringLiteral("TfrmPatchExecutor.Create: dmMain"));
  setObjectName(QStringLiteral("frmPatchExecutor"));
  setWindowTitle(QStringLiteral("Оновлення програми"));
  FBindCloseQuery = true;
  RestoreOnError = !(IsCommandLineCommand(QStringLiteral("fast")) ||
                     IsCommandLineCommand(QStringLiteral("execute")));
  CreateControls();
  // A constructor that fails never reaches the destructor: the unpacked package must not stay
  // behind in the temporary folder.
  auto removeRunFiles = qScopeGuard([this] {
    if (!TempDir.isEmpty())
      TUpdateUtils::DeleteDirectory(TempDir);
  });
  UnpackRunFiles();
  ReadParams();
  ShowVersion();
  PrepareSession();
  CreateProgressForm();
  CreateBackupHelper();
  LayoutDetails();
  removeRunFiles.dismiss();
}

void TfrmPatchExecutor::CreateControls() {
  QWidget *area = TfrmTemplatePBOk::pnlClient;
  CreateTopPanel(area);
  CreateClientPanel(area);
  auto *areaLayout = new QVBoxLayout(area);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  areaLayout->setSpacing(0);
  areaLayout->addWidget(pnlTop);
  areaLayout->addWidget(pnlClient);
  areaLayout->addStretch(1);
}

void TfrmPatchExecutor::CreateTopPanel(QWidget *Area) {
  // Top panel: the headline on the left, the two buttons, the status line at the bottom.
  pnlTop = new QWidget(Area);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  lblCaption = new QLabel(pnlTop);
  lblCaption->setObjectName(QStringLiteral("lblCaption"));
  lblCaption->setFont(HeadlineFont(font()));
  lblCaption->setWordWrap(true);
  lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pnlStatus = new QWidget(pnlTop);
  pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
  pnlStatus->setFixedHeight(StatusHeight);
  lblStatus = new QLabel(pnlStatus);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setWordWrap(true);
  auto *statusLayout = new QHBoxLayout(pnlStatus);
  statusLayout->setContentsMargins(8, 2, 8, 2);
  statusLayout->addWidget(lblStatus);

  btnExecute = new TSpeedButtonEx(pnlTop);
  btnExecute->setObjectName(QStringLiteral("btnExecute"));
  btnExecute->SetFlat(true);
  btnExecute->setText(QStringLiteral("Виконати"));
  btnExecute->setEnabled(false);
  connect(btnExecute, &QToolButton::clicked, this, [this] { btnExecuteClick(); });
  btnDetails = new TSpeedButtonEx(pnlTop);
  btnDetails->setObjectName(QStringLiteral("btnDetails"));
  btnDetails->SetFlat(true);
  btnDetails->setText(QStringLiteral("Детальніше"));
  btnDetails->setCheckable(true);
  connect(btnDetails, &QToolButton::clicked, this, [this] { btnDetailsClick(); });
}

void TfrmPatchExecutor::CreateClientPanel(QWidget *Area) {
  // Client panel: three pages without tabs.
  pnlClient = new QWidget(Area);
  pnlClient->setObjectName(QStringLiteral("pnlClient"));
  pcDetail = new QTabWidget(pnlClient);
  pcDetail->setObjectName(QStringLiteral("pcDetail"));
  pcDetail->tabBar()->hide();
  auto *clientLayout = new QVBoxLayout(pnlClient);
  clientLayout->setContentsMargins(4, 4, 4, 4);
  clientLayout->addWidget(pcDetail);

  CreateInfoPage();
  CreateProgressPage();
  CreateLogPage();
  pcDetail->addTab(tsInfo, QString());
  pcDetail->addTab(tsProgress, QString());
  pcDetail->addTab(tsLog, QString());
  pcDetail->setCurrentWidget(tsInfo);
  // With the details open the status line sits on the page shown, whichever page that is.
  connect(pcDetail, &QTabWidget::currentChanged, this, [this] {
    if (btnDetails->isChecked())
      LayoutDetails();
  });
}

void TfrmPatchExecutor::CreateInfoPage() {
  tsInfo = new QWidget;
  tsInfo->setObjectName(QStringLiteral("tsInfo"));
  pnlDetail = new QWidget(tsInfo);
  pnlDetail->setObjectName(QStringLiteral("pnlDetail"));
  lblDetail = new QLabel(pnlDetail);
  lblDetail->setObjectName(QStringLiteral("lblDetail"));
  lblDetail->setWordWrap(true);
  lblDetail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  (new QVBoxLayout(pnlDetail))->addWidget(lblDetail);
  // Details of any length: beyond the page they scroll.
  auto *scroller = new QScrollArea(tsInfo);
  scroller->setObjectName(QStringLiteral("sbDetail"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidget(pnlDetail);
  (new QVBoxLayout(tsInfo))->addWidget(scroller);
}

void TfrmPatchExecutor::CreateProgressPage() {
  tsProgress = new QWidget;
  tsProgress->setObjectName(QStringLiteral("tsProgress"));
  gbProgress = new QGroupBox(QStringLiteral("Прогрес виконання"), tsProgress);
  gbProgress->setObjectName(QStringLiteral("gbProgress"));
  (new QVBoxLayout(tsProgress))->addWidget(gbProgress);
}

void TfrmPatchExecutor::CreateLogPage() {
  tsLog = new QWidget;
  tsLog->setObjectName(QStringLiteral("tsLog"));
  gbLog = new QGroupBox(QStringLiteral("Результат виконання"), tsLog);
  gbLog->setObjectName(QStringLiteral("gbLog"));
  memLog = new QPlainTextEdit(gbLog);
  memLog->setObjectName(QStringLiteral("memLog"));
  memLog->setReadOnly(true);
  // Long lines (a folder left marked, a server's reason) wrap, so that each is read whole
  // without scrolling sideways.
  memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pnlLogTools = new QWidget(gbLog);
  pnlLogTools->setObjectName(QStringLiteral("pnlLogTools"));
  btnSaveLog = new QPushButton(QStringLiteral("Зберегти файл помилки..."), pnlLogTools);
  btnSaveLog->setObjectName(QStringLiteral("btnSaveLog"));
  // Sending to support has no behaviour in this system; the button stays hidden.
  btnSendLogFile = new QPushButton(QStringLiteral("Надіслати до технічної підтримки"), pnlLogTools);
  btnSendLogFile->setObjectName(QStringLiteral("btnSendLogFile"));
  btnSendLogFile->hide();
  btnExit = new QPushButton(QStringLiteral("Вихід"), pnlLogTools);
  btnExit->setObjectName(QStringLiteral("btnExit"));
  auto *tools = new QHBoxLayout(pnlLogTools);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->addWidget(btnSaveLog);
  tools->addWidget(btnSendLogFile);
  tools->addStretch(1);
  tools->addWidget(btnExit);
  auto *logLayout = new QVBoxLayout(gbLog);
  logLayout->addWidget(memLog, 1);
  logLayout->addWidget(pnlLogTools);
  (new QVBoxLayout(tsLog))->addWidget(gbLog);
  connect(btnSaveLog, &QPushButton::clicked, this, [this] { btnSaveLogClick(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
}

void TfrmPatchExecutor::UnpackRunFiles() {
  TempDir = TUpdateUtils::CreateTempDir();
  TUpdateUtils::SaveRCDataToFile(QStringLiteral("Patch"), TempDir + QStringLiteral("patch.pdt"));
}

void TfrmPatchExecutor::ReadParams() {
  const QString paramsFile = TempDir + QStringLiteral("PatchParams.ini");
  // The parameters hold the schema owner's password: never leave them behind.
  const auto removeParams = qScopeGuard([&paramsFile] { QFile::remove(paramsFile); });
  TUpdateUtils::SaveRCDataToFile(TPatchExecutorParams::ResourceName, paramsFile);
  Params = std::make_unique<TPatchExecutorParams>();
  Params->LoadFromFile(paramsFile, TPatchExecutorParams::SectionName);
}

void TfrmPatchExecutor::ShowVersion() {
  setWindowTitle(Params->FormCaption);
  QApplication::setApplicationDisplayName(Params->FormCaption);
  lblCaption->setText(TUpdateUtils::ExpandLineBreaks(Params->VersionCaption));
  lblDetail->setText(TUpdateUtils::ExpandLineBreaks(Params->VersionDetail));
}

void TfrmPatchExecutor::PrepareSession() {
  TOracleSessionEx *session = GetSession();
  session->LogonUsername = Params->SchemeLogin;
  session->LogonPassword = Params->SchemePassword;
  session->LogonDatabase.clear();
}

void TfrmPatchExecutor::CreateBackupHelper() {
  if (backupHelperFactory())
    BackupHelper = backupHelperFactory()(*this);
  else
    BackupHelper = std::make_unique<TSilentBackupHelper>(
        GetSession(),
        [this](QString &User, QString &Password) { return RequestLogin(User, Password); }, this,
        this, this, TempDir);
}

TfrmPatchExecutor::~TfrmPatchExecutor() {
  Verifier.reset(); // unloads the library before its file goes
  BackupHelper.reset();
  Runner.reset();
  FZipExtract.reset();
  if (ProgressControler() && ProgressForm &&
      ProgressControler()->TotalBar == ProgressForm->prgbTotal)
    DoneProgressControler();
  if (!TempDir.isEmpty())
    TUpdateUtils::DeleteDirectory(TempDir);
  Params.reset();
}

void TfrmPatchExecutor::CreateProgressForm() {
  ProgressForm =
      new TfrmProgress(QString(), false, true, aviCopyFile, QStringLiteral("Прогрес загалом"),
                       QStringLiteral("Підготування до модифікації"));
  ProgressForm->EmbedIn(gbProgress);
  // Stop is offered only while a run goes on.
  ProgressForm->btnCancel->hide();
  // The bars take the group box's width less the gauge panel's margins.
  ProgressForm->prgbDetail->setFixedHeight(15);
  ProgressForm->prgbTotal->setFixedHeight(15);
  ProgressForm->lblTotal->setText(QStringLiteral("Прогрес загалом"));
  ProgressForm->lblDetail->setText(QStringLiteral("Підготування до модифікації"));
  ProgressForm->Animate->SetCommonAVI(aviCopyFile);
}

QFont TfrmPatchExecutor::HeadlineFont(const QFont &Body) {
  QFont big = Body;
  // The body font may be set in pixels or in points: the headline is half as large again in
  // whichever unit it has.
  if (Body.pixelSize() > 0)
    big.setPixelSize(Body.pixelSize() * 3 / 2);
  else
    big.setPointSizeF(Body.pointSizeF() * 1.5);
  big.setBold(true);
  return big;
}

QString TfrmPatchExecutor::ServerDrive(const QString &Path) {
  QString existing = QFileInfo(Path).absoluteFilePath();
  while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
    existing = QFileInfo(existing).absolutePath();
  QString root = QStorageInfo(existing).rootPath();
  if (root.isEmpty())
    root = QStringLiteral("/");
  if (!root.endsWith(QLatin1Char('/')))
    root += QLatin1Char('/');
  return root;
}

void TfrmPatchExecutor::InitPreference() {
  // Stateless and shared by every wizard window, so it outlives the base form, which stores the
  // placement of a window destroyed while shown.
  static TEmptyPreference preference;
  Preference = &preference;
}

void TfrmPatchExecutor::FormCreate() {
  const QString caption = windowTitle();
  TfrmTemplatePBOk::FormCreate();
  SetFormMode(11); // no footer
  setWindowTitle(caption);
}

void TfrmPatchExecutor::FormShow() {
  TfrmTemplatePBOk::FormShow();
  LayoutDetails();
}

// --- layout ------------------------------------------------------------------------------

void TfrmPatchExecutor::LayoutDetails() {
  // The designed sizes are the least: a large font, a long headline or a status of several
  // lines makes their parts grow, and the client panel gives way so that the window stays on
  // the screen.
  const QFontMetrics buttonFont(btnExecute->font());
  int buttonWidth = DesignedButtonWidth;
  for (const TSpeedButtonEx *button : {btnExecute, btnDetails})
    buttonWidth = std::max(buttonWidth, buttonFont.horizontalAdvance(button->text()) + 8);
  const int buttonHeight = std::max(DesignedButtonHeight, buttonFont.height() + 8);
  const int width = std::max(DesignedWidth, DesignedButtonsLeft + buttonWidth + 8);
  const int buttonsLeft = width - buttonWidth - 8;
  const int captionWidth = buttonsLeft - 16;
  const int captionHeight =
      std::max(TopHeightWithoutStatus - 10, lblCaption->heightForWidth(captionWidth));
  lblCaption->setGeometry(8, 7, captionWidth, captionHeight);
  btnExecute->setGeometry(buttonsLeft, 7, buttonWidth, buttonHeight);
  btnDetails->setGeometry(buttonsLeft, 7 + buttonHeight + 5, buttonWidth, buttonHeight);
  const int headHeight =
      std::max({TopHeightWithoutStatus, 7 + captionHeight + 3, 7 + 2 * buttonHeight + 10});
  const int statusHeight = StatusHeightFor(width);
  pnlStatus->setFixedHeight(statusHeight);

  int topHeight = headHeight;
  if (btnDetails->isChecked()) {
    // The status line moves into the page and the top panel loses its height.
    QWidget *page = pcDetail->currentWidget();
    pnlStatus->setParent(page);
    if (auto *layout = qobject_cast<QVBoxLayout *>(page->layout()))
      layout->insertWidget(0, pnlStatus);
  } else {
    pnlStatus->setParent(pnlTop);
    pnlStatus->setGeometry(0, headHeight, width, statusHeight);
    topHeight += statusHeight;
  }
  pnlStatus->show();
  pnlTop->setFixedHeight(topHeight);
  int clientHeight = ClientHeight;
  if (const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen()) {
    const int room = shown->availableGeometry().height() - FrameAllowance - topHeight - 25;
    clientHeight = std::clamp(room, MinClientHeight, ClientHeight);
  }
  pnlClient->setFixedHeight(clientHeight);
  pnlClient->setVisible(btnDetails->isChecked());
  setFixedHeight(topHeight + 25 + (btnDetails->isChecked() ? clientHeight : 0));
  setFixedWidth(width);
}

int TfrmPatchExecutor::StatusHeightFor(int Width) const {
  return std::max(StatusHeight, lblStatus->heightForWidth(Width - 16) + 4);
}

void TfrmPatchExecutor::ShowStatus(const QString &Text) {
  lblStatus->setText(Text);
  // A status of another number of lines changes the status line's height.
  if (StatusHeightFor(width()) != pnlStatus->height())
    LayoutDetails();
}

void TfrmPatchExecutor::btnDetailsClick() { LayoutDetails(); }

void TfrmPatchExecutor::btnExecuteClick() { Execute(); }

void TfrmPatchExecutor::btnExitClick() { done(mrCancel); }

void TfrmPatchExecutor::btnSaveLogClick() { LogSaved = SaveLogAndBackup() || LogSaved; }

// --- preparing ------------------------------------------------------------------------------

bool TfrmPatchExecutor::Prepare(bool Quiet) {
  bool connected = false;
  bool cancelled = false;
  // Why the server did not answer: only a refused logon is the password's fault, and for a
  // server that is down (after a run killed during its restore, say) no password is asked for.
  QString notAnswering;
  if (Quiet) {
    connected = Connect();
  } else {
    TOracleSessionEx *session = GetSession();
    try {
      session->SetConnected(true);
      connected = true;
    } catch (const EOracleError &e) {
      ConnectError = e.Message();
      if (e.ErrorCode() != oraInvalidLogon)
        notAnswering = e.Message();
      // The parameters' logon was refused: the user may type the password.
      while (notAnswering.isEmpty()) {
        QString user = session->LogonUsername;
        QString password;
        if (!RequestLogin(user, password)) {
          cancelled = true;
          break;
        }
        session->LogonPassword = password;
        try {
          session->SetConnected(true);
          connected = true;
          LoginGiven = true;
          break;
        } catch (const EOracleError &retry) {
          ConnectError = retry.Message();
          if (retry.ErrorCode() != oraInvalidLogon)
            notAnswering = retry.Message();
          else
            showErrorDialog(
                QStringLiteral("Введено невірний пароль. Будь ласка, спробуйте ще раз."));
        }
      }
    }
  }
  if (connected) {
    if (!Runner)
      Runner =
          std::make_unique<TcRunnerPath>(FZipExtract.get(), TempDir + QStringLiteral("patch.pdt"),
                                         Params->PackagePassword, this, GetProgressUpdater());
    return IsReadyToUpdate();
  }
  const QString text =
      QStringLiteral("Неможливо встановити з'єднання з БД зверніться до адміністратора.\r\n\r\n"
                     "Можливі причини проблеми: \r\n  - сервіс БД призупинено або він працює "
                     "некоректно\r\n  - cервер БД не використовується для обслуговування "
                     "%PROG_NAME%.") +
      (notAnswering.isEmpty() ? QString()
                              : QStringLiteral("\r\n\r\nСервер БД не відповідає: ") + notAnswering);
  if (!Quiet && !cancelled)
    showErrorDialog(QString(text).replace(QStringLiteral("%PROG_NAME%"), Params->ProgName));
  // Unattended, the window's log is what the console shows: it tells the reason too (once: a
  // server that does not answer is named in the text already).
  const QString reason = notAnswering.isEmpty() ? ConnectError : QString();
  if (Quiet) {
    AddLogLine(QString(text).replace(QStringLiteral("%PROG_NAME%"), Params->ProgName));
    if (!reason.isEmpty())
      AddLogLine(reason);
  }
  SaveLog(QStringLiteral("Error.txt"),
          reason.isEmpty() ? text : text + QStringLiteral("\r\n\r\n") + reason);
  return false;
}

bool TfrmPatchExecutor::IsReadyToUpdate() {
  const bool applies = Runner->IsApplicable();
  btnExecute->setEnabled(applies);
  if (applies)
    SetStatus(QStringLiteral("Все готово для оновлення %PROG_NAME% до версії %NEXT_VERSION%")
                  .replace(QStringLiteral("%PROG_NAME%"), Params->ProgName)
                  .replace(QStringLiteral("%NEXT_VERSION%"), Runner->GetNextVersion()));
  else
    SetStatus(Runner->GetLastError());
  return applies;
}

bool TfrmPatchExecutor::RequestLogin(QString &UserName, QString &Password) {
  if (LoginGiven) {
    UserName = GetSession()->LogonUsername;
    Password = GetSession()->LogonPassword;
    LoginGiven = false;
    return true;
  }
  return ShowLoginDialog(UserName, Password);
}

// --- the run ----------------------------------------------------------------------------------

void TfrmPatchExecutor::RunWithProgress(const std::function<void()> &Step) {
  // Each step starts its own progress: a stop asked in an earlier one is kept.
  StopRequested = StopAsked();
  InitProgressControler(ProgressForm->prgbTotal, ProgressForm->prgbDetail, ProgressForm->lblTotal,
                        QString(), QString(), ProgressForm->btnCancel, ProgressForm->lblDetail);
  pcDetail->setCurrentWidget(tsProgress);
  btnExecute->setEnabled(false);
  ProgressForm->Animate->SetActive(true);
  ProgressForm->show();
  Step();
  pcDetail->setCurrentWidget(tsLog);
}

void TfrmPatchExecutor::Execute() {
  TOVEK_ASSERT(Runner != nullptr, QStringLiteral("TfrmPatchExecutor.Execute: Runner"));
  RunRefused = true;
  try {
    if (!BackupHelper->PrepareBackup())
      return;
    if (!Runner->IsSingleConnection()) {
      showErrorDialog(TcRunnerPath::OtherConnectionMessage());
      return;
    }
    if (!CallUpdateHandler(ueBeforeBackup))
      return;
  } catch (...) {
    // Nothing was changed; the application's handler shows why, and the log keeps it.
    const QString cause = ExceptionMessage(std::current_exception());
    AddLogLine(cause);
    const QString archiveProblem = SaveCause(cause);
    if (!archiveProblem.isEmpty())
      AddLogLine(archiveProblem);
    throw;
  }
  RunRefused = false;

  // From here on the run may be stopped, and the window answers while the server works.
  RunState = TRunState::Running;
  StopRequested = false;
  RunFailed = false;
  ProgressForm->btnCancel->setEnabled(true);
  ProgressForm->btnCancel->show();
  TOracleSession::SetWaitHook([this](TOracleSession &Session) { ServeWhileWaiting(Session); });
  // So does it while the backup and the restore wait for the service, the SQL tool or a copy;
  // a Stop taken then is seen at the archiving's next step, and the restore goes on as before.
  // A console run has no window to serve: its waits stay as they were.
  if (!SilentMode())
    SetWaitHook([] { QCoreApplication::processEvents(); });
  const auto endRun = qScopeGuard([this] {
    SetWaitHook(nullptr);
    TOracleSession::SetWaitHook(nullptr);
    ProgressForm->btnCancel->hide();
    RunState = TRunState::Idle;
  });
  QString spaceMessage;
  // Why the run ended before its first item; nothing of the archive ran then.
  QString unchanged;
  bool backupDone = false, itemsStarted = false;
  std::exception_ptr failure;
  try {
    RunWithProgress([this] {
      BackupResult = BackupHelper->DoBackup();
      // Without restore on error no backup is made at all, though the step answers True:
      // saying one was prepared would send the user looking for a copy that does not exist.
      AddLogLine(!GetRestoreOnError()
                     ? QStringLiteral("Резервну копію БД не створено: запуск без відновлення "
                                      "після помилки.")
                 : BackupResult ? QStringLiteral("Підготовано резервну копію БД.")
                                : QStringLiteral("Резервне копіювання не виконано."));
    });
    backupDone = true;
    CallUpdateHandler(ueAfterBackup);
    unchanged = WhyEndBeforeTheItems();
    if (unchanged.isEmpty()) {
      if (!IsHaveFreeSpaceForModification(spaceMessage)) {
        AddLogLine(spaceMessage);
        showErrorDialog(spaceMessage);
        Abort();
      }
      // The last moment a Stop leaves everything as it was.
      if (StopAsked()) {
        unchanged = QStringLiteral("Модифікацію зупинено до її початку: базу даних не змінено.");
      } else {
        itemsStarted = true;
        RunWithProgress([this] { Runner->Execute(); });
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Nothing stops the closing steps (the restore least of all).
  StopRequested = StopAsked();
  RunState = TRunState::Finishing;
  ProgressForm->btnCancel->hide();
  if (failure ? !backupDone : !itemsStarted) {
    // Nothing of the archive ran, so there is nothing to restore: the run ends as one that was
    // refused, and a backup that raised is shown by the application's handler.
    if (failure) {
      const QString cause = ExceptionMessage(failure);
      AddLogLine(cause);
      if (const QString archiveProblem = SaveCause(cause); !archiveProblem.isEmpty())
        AddLogLine(archiveProblem);
      EndUnchanged(QStringLiteral("Модифікацію не виконано: базу даних не змінено."), false);
      std::rethrow_exception(failure);
    }
    EndUnchanged(unchanged, true);
    return;
  }
  // A run that left with an exception counts as failed: the database may be half changed, so
  // the failure path (and the restore, when enabled) runs for it too; so does a stopped run,
  // which recorded no new version.
  QString cause = spaceMessage;
  if (failure && cause.isEmpty()) {
    // Shown by the application's handler when it leaves; the log page tells it as well.
    cause = ExceptionMessage(failure);
    AddLogLine(cause);
  }
  if (failure || Runner->HasErrors() || !spaceMessage.isEmpty() || StopRequested)
    FailurePath(cause);
  else
    SuccessPath();
  if (failure)
    std::rethrow_exception(failure);
}

QString TfrmPatchExecutor::WhyEndBeforeTheItems() {
  // A Stop confirmed while the backup ran (its archiving gives up, or it ends first) comes
  // before anything of the archive: nothing is applied.
  if (StopAsked())
    return QStringLiteral("Модифікацію зупинено під час створення резервної копії: базу даних не "
                          "змінено.");
  if (!GetRestoreOnError() || BackupResult)
    return QString();
  // Without its backup a failed run could not be undone: the user decides, and whatever does
  // not say "go on" keeps the database as it is.
  TMsgBtnInfoArray buttons;
  buttons.append(MsgButtonTable[mbkNo]);
  buttons.append(MsgButtonTable[mbkYes]);
  const int answer = MessageDlgButtons(
      QStringLiteral("Резервну копію БД не створено: якщо модифікація завершиться з помилками, "
                     "базу даних не буде з чого відновити.\r\nПродовжити модифікацію без "
                     "резервної копії?"),
      mdtWarning, buttons);
  if (answer != mrYes)
    return QStringLiteral("Модифікацію не виконано, бо резервну копію БД не створено: базу даних "
                          "не змінено.");
  // No backup, nothing to restore: the failure path says so instead of looking for one.
  RestoreOnError = false;
  AddLogLine(QStringLiteral("Модифікацію продовжено без резервної копії за рішенням "
                            "користувача: після помилки базу даних не буде відновлено."));
  return QString();
}

void TfrmPatchExecutor::EndUnchanged(const QString &Text, bool Show) {
  RunRefused = true;
  // As after a refusal, the run may be started again (once space is freed, say).
  pcDetail->setCurrentWidget(tsLog);
  btnExecute->setEnabled(true);
  SetStatus(Text);
  if (Show && !SilentMode())
    MessageDlgEx(Text, mdtInformation, MsgButtons({mbkOk}));
}

void TfrmPatchExecutor::SuccessPath() {
  CallUpdateHandler(ueUpdateSucceeded);
  hide();
  if (!SilentMode())
    MessageDlgEx(QStringLiteral("Модифікація успішно виконана"), mdtInformation,
                 MsgButtons({mbkOk}));
  RunState = TRunState::Idle;
  done(mrOk);
}

void TfrmPatchExecutor::FailurePath(const QString &Cause) {
  RunFailed = true;
  QString archiveProblem = SaveCause(Cause);
  CallUpdateHandler(ueBeforeRestore);
  bool restored = false;
  try {
    RunWithProgress([this, &restored] { restored = RestoreOnError && BackupHelper->Restore(); });
  } catch (...) {
    // A restore that raised is told here, once, and the path goes on to its end: the
    // verification library hears of the restore and the user which file to send.
    ShowError(ExceptionMessage(std::current_exception()));
    pcDetail->setCurrentWidget(tsLog);
  }
  const QString text =
      restored
          ? QStringLiteral("При модифікації виникли помилки!\r\nБазу данних успішно відновлено "
                           "з резервної копії.")
          : QStringLiteral("При модифікації виникли помилки.");
  if (!SilentMode())
    showErrorDialog(text);
  SetStatus(text);
  if (restored) {
    // What the run's log said of the database (a folder's mark left, the next run refused)
    // held until the restore: the last word, on the page and in the archive, is what holds now.
    const QString now =
        QStringLiteral("Базу даних повернуто до стану перед цим запуском: зміни запуску, разом із "
                       "позначкою незавершеного встановлення, скасовано, тож наступний запуск "
                       "оновлення не буде відхилено через нього.");
    AddLogLine(now);
    if (archiveProblem.isEmpty() && !SilentMode())
      archiveProblem = SaveMember(QStringLiteral("Restore.txt"), text + crlf + now);
  }
  CallUpdateHandler(ueAfterRestore);
  if (!btnDetails->isChecked())
    btnDetails->click();
  if (archiveProblem.isEmpty())
    AddLogLine(QStringLiteral("Для подолання проблеми передайте файл %LOG_FILE% до технічної "
                              "підтримки.")
                   .replace(QStringLiteral("%LOG_FILE%"), GetLogFileName()));
  else
    AddLogLine(archiveProblem);
  btnDetails->setEnabled(false);
}

QString TfrmPatchExecutor::SaveCause(const QString &Cause) {
  // The console prints the cause itself, and a log file it was given stays as it was when the
  // run wrote no log of its own.
  if (SilentMode())
    return QString();
  // The engine keeps its own account of the errors it met; a cause from outside it (or a run
  // that wrote nothing) is kept beside them.
  if (!Cause.isEmpty() || !QFileInfo::exists(GetLogFileName()))
    return SaveMember(QStringLiteral("Error.txt"), Cause.isEmpty() ? GetErrorText() : Cause);
  return QString();
}

QString TfrmPatchExecutor::SaveMember(const QString &Name, const QString &Text) {
  try {
    SaveLog(Name, Text);
  } catch (const std::exception &e) {
    return QStringLiteral("Журнал виконання %1 не збережено: %2")
        .arg(GetLogFileName(), ExceptionMessage(e));
  }
  return QString();
}

bool TfrmPatchExecutor::IsHaveFreeSpaceForModification(QString &Message) {
  const QString key = GetServerRegKey();
  QString path;
  {
    TRegistry registry(HKEY::HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(QStringLiteral("\\") + key))
      path = registry.ReadString(QStringLiteral("PATH"));
  }
  // A machine without the database server's record: told as the store it lacks.
  if (path.isEmpty())
    throw ERegistryException(
        TRegistry::MissingReason(HKEY::HKEY_LOCAL_MACHINE, QStringLiteral("Каталог сервера БД")));
  const QString drive = ServerDrive(path);
  const qint64 bytes = ZipUnpackedSize(TempDir + QStringLiteral("patch.pdt"));
  // Sizes beyond 32 bits would wrap in the conversion; they are rounded up to whole MB instead.
  const qint64 need = bytes <= qint64(UINT32_MAX) ? qint64(BytesToMBytes(uint32_t(bytes)))
                                                  : (bytes + (1 << 20) - 1) >> 20;
  const qint64 free = GetFreeDiskSpace(drive, 20);
  if (free > need)
    return true;
  Message = QStringLiteral("Не вистачає місця на диску %1 для розпакування файлiв модифiкацiї\r\n"
                           "Необхідно: %2 Mb\r\nДоступно: %3 Mb")
                .arg(drive)
                .arg(need)
                .arg(free);
  return false;
}

// --- progress -------------------------------------------------------------------------------

void TfrmPatchExecutor::BusyTick() {
  ShowStatus(QStringLiteral("Оновлення триває") + QString(ProgressUpdateCount, QLatin1Char('.')));
  ProgressUpdateCount = (ProgressUpdateCount + 1) % 5;
  ProgressForm->repaint();
  QCoreApplication::processEvents();
}

void TfrmPatchExecutor::SetProgressText(const QString &Text, int Position, int Bar) {
  if (Bar == 0)
    SetTotalText(Text, Position);
  else if (Bar == 1)
    SetDetailText(Text, Position);
  BusyTick();
}

void TfrmPatchExecutor::SetProgressRange(int Min, int Max, int Position, int Bar) {
  if (Bar == 0)
    ::SetTotalProgress(Min, Max, Position);
  else if (Bar == 1)
    ::SetDetailProgress(Min, Max, Position);
  BusyTick();
}

IProgressUpdater *TfrmPatchExecutor::GetProgressUpdater() {
  if (ProgressUpdater)
    return ProgressUpdater.get();
  return this;
}

void TfrmPatchExecutor::SetProgressUpdater(std::shared_ptr<IProgressUpdater> Updater) {
  ProgressUpdater = std::move(Updater);
}

void TfrmPatchExecutor::AddLogLine(const QString &Text) { memLog->appendPlainText(Text); }

bool TfrmPatchExecutor::CallUpdateHandler(TUpdateHandlerEvent Event) {
  if (!Verifier)
    Verifier = std::make_unique<TUpdateHandlerCaller>(TempDir, Params->IsNeedVerify,
                                                      [this] { return GetConnectionStr(); });
  const bool answer = Verifier->CallUpdateHandler(Event, false, -1);
  // Each event the verification library was asked about is told, so that a run shows what was
  // checked (the answer decides only before the backup and at a data check).
  if (Params->IsNeedVerify) {
    const bool decides = Event == ueBeforeBackup || Event == ueDataCheck;
    static const char *const names[] = {
        "перед резервним копіюванням", "після резервного копіювання", "перевірка даних",
        "перед відновленням",          "після відновлення",           "оновлення виконано"};
    const int index = int(Event);
    const QString text =
        QStringLiteral("Верифікація (%1): %2")
            .arg(index >= 0 && index < 6 ? QString::fromUtf8(names[index]) : QString::number(index))
            .arg(!decides ? QStringLiteral("виконано")
                          : (answer ? QStringLiteral("перевірки пройдено") : VerifyRefusedText()));
    // The window keeps it in its log (its status line is the run's progress); a console sink
    // prints the answers that decide among the stage lines, before the run's closing dot.
    AddLogLine(text);
    if (decides && GetProgressUpdater() != static_cast<IProgressUpdater *>(this))
      GetProgressUpdater()->SetStatus(text);
  }
  return answer;
}

QString TfrmPatchExecutor::GetConnectionStr() {
  TOracleSessionEx *session = GetSession();
  return TUpdateHandlerCaller::FormatConnectionStr(session->LogonUsername, session->LogonPassword,
                                                   session->LogonDatabase);
}

// --- interfaces -----------------------------------------------------------------------------

bool TfrmPatchExecutor::CheckData() {
  if (!Params->IsNeedVerify)
    return true;
  return CallUpdateHandler(ueDataCheck);
}

bool TfrmPatchExecutor::AskKeepLastVersion() {
  const bool keep = MessageDlgEx(QStringLiteral("Залишити останню встановлену версію?"),
                                 mdtConfirmation, MsgButtons({mbkYes, mbkNo})) == mrYes;
  RestoreOnError = !keep;
  return keep;
}

void TfrmPatchExecutor::ShowError(const QString &Text) {
  showErrorDialog(QStringLiteral("Операцію перервано. ") + crlf + Text);
  AddLogLine(Text);
}

void TfrmPatchExecutor::AddLog(const QString &Text) { AddLogLine(Text); }

int TfrmPatchExecutor::AskQuestion(const QString &Text) {
  return MessageDlgEx(Text, mdtConfirmation, MsgButtons({mbkYes, mbkNo}));
}

QString TfrmPatchExecutor::GetServerRegKey() { return GetInstalledServerKey(); }

void TfrmPatchExecutor::SetProgressRange(const TProgressParam &Param) {
  SetProgressRange(Param.Min, Param.Value, Param.Position, Param.Bar);
}

void TfrmPatchExecutor::SetProgressPosition(const TProgressParam &Param) {
  SetProgressText(Param.Text, Param.Value, Param.Bar);
}

void TfrmPatchExecutor::SetStatus(const QString &Text) {
  ShowStatus(Text);
  AddLogLine(Text);
}

bool TfrmPatchExecutor::IsStopped() { return IsProgressFormCanceled() || StopAsked(); }

QString TfrmPatchExecutor::Interruption() {
  return StopAsked() ? QStringLiteral("Модифікацію перервано користувачем") : QString();
}

bool TfrmPatchExecutor::StopAsked() {
  return RunState == TRunState::Running && (StopRequested || IsCanceled());
}

void TfrmPatchExecutor::ServeWhileWaiting(TOracleSession &Session) {
  QCoreApplication::processEvents();
  if (!StopAsked())
    return;
  // A cancel request that reached the server between two statements is lost: it is repeated
  // while the run still waits.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (FLastBreakMs < 0 || now - FLastBreakMs >= 500) {
    FLastBreakMs = now;
    Session.BreakExecution();
  }
}

void TfrmPatchExecutor::EndProgress(int32_t LastIndex) {
  SetProgressText(IsProgressFormCanceled() ? QStringLiteral("Припинення виконання модифікації")
                                           : QString(),
                  LastIndex, 1);
}

TOracleSessionEx *TfrmPatchExecutor::GetSession() { return dmMain->ossnMain; }

bool TfrmPatchExecutor::Connect() {
  ConnectError.clear();
  try {
    GetSession()->SetConnected(true);
  } catch (const Exception &E) {
    // A quiet connection only answers whether it worked; Prepare reports the failure with the
    // reason kept here.
    ConnectError = E.Message();
  }
  return GetSession()->Connected();
}

bool TfrmPatchExecutor::IsSameUser(const QString &UserName) {
  if (!GetSession()->Connected())
    return false;
  return UserName.compare(GetSession()->LogonUsername, Qt::CaseInsensitive) == 0;
}

QString TfrmPatchExecutor::GetLogFileName() { return TempDir + QStringLiteral("patch.pdt.out"); }

QString TfrmPatchExecutor::GetErrorText() { return memLog->toPlainText(); }

bool TfrmPatchExecutor::HasErrors() { return Runner && Runner->HasErrors(); }

void TfrmPatchExecutor::Init(const QString &ATotalTitle, const QString &ADetailTitle) {
  // A step that starts a progress of its own (the backup, the restore) replaces the one whose
  // Stop the user may have confirmed: the stop is kept.
  StopRequested = StopAsked();
  if (!ProgressForm)
    CreateProgressForm();
  InitProgressControler(ProgressForm->prgbTotal, ProgressForm->prgbDetail, ProgressForm->lblTotal,
                        ADetailTitle, ATotalTitle, ProgressForm->btnCancel,
                        ProgressForm->lblDetail);
  TotalTitle = ATotalTitle;
}

void TfrmPatchExecutor::SetTotalProgress(int Min, int Max, int Position) {
  ::SetTotalProgress(Min, Max, Position);
}

void TfrmPatchExecutor::SetDetailProgress(int Min, int Max, int Position) {
  ::SetDetailProgress(Min, Max, Position);
}

void TfrmPatchExecutor::SetTotalTitle(const QString &Text) { ::SetTotalTitle(Text); }

void TfrmPatchExecutor::SetDetailTitle(const QString &Text) {
  ::SetDetailTitle(Text);
  DetailTitle = Text;
}

void TfrmPatchExecutor::SetTotalPosition(int Position) {
  ::SetTotalPosition(Position);
  // One pass over the pattern: a title that holds "%1" itself stays as it is.
  ShowStatus(QStringLiteral("%1: %2% %3")
                 .arg(TotalTitle, QString::number(Position),
                      DetailTitle.isEmpty()
                          ? QString()
                          : QStringLiteral("(") + DetailTitle + QStringLiteral(")")));
}

void TfrmPatchExecutor::SetDetailPosition(int Position) { ::SetDetailPosition(Position); }

bool TfrmPatchExecutor::IsCanceled() {
  return ProgressControler() && ProgressControler()->Cancelled;
}

void TfrmPatchExecutor::Done() {
  StopRequested = StopAsked();
  DoneProgressControler();
}

// --- log archive and closing ------------------------------------------------------------------

QString TfrmPatchExecutor::LogMemberName(const QString &BaseName, const QDateTime &When) {
  return When.date().toString(ShortDateFormat).remove(QLatin1Char('.')) +
         When.time().toString(LongTimeFormat).remove(QLatin1Char(':')) + BaseName;
}

void TfrmPatchExecutor::SaveLog(const QString &Name, const QString &Text) {
  SaveLogPieces(Name, [&Text](const TLogSink &Sink) { Sink(Text); });
}

void TfrmPatchExecutor::SaveLogPieces(const QString &Name, const TLogPieces &Pieces) {
  // The member's Windows-1251 bytes go to a private temporary file piece by piece, from which
  // the archive is written: a long log is never held whole.
  QTemporaryFile bytes(TempRoot() + QStringLiteral("/tovek-member-XXXXXX"));
  if (!bytes.open())
    throw EFileError(QStringLiteral("Не вдалося створити файл \"%1\": %2")
                         .arg(bytes.fileTemplate(), bytes.errorString()));
  const auto failed = [&bytes] {
    return EFileError(
        QStringLiteral("Не вдалося записати файл \"%1\": %2")
            .arg(bytes.fileName(), WriteFailureReason(bytes.fileName(), bytes.errorString())));
  };
  QByteArray data;
  Pieces([&](QStringView Piece) {
    data.resize(0);
    AppendCp1251(Piece, data);
    if (bytes.write(data) != data.size())
      throw failed();
  });
  if (!bytes.flush())
    throw failed();
  AddZipEntryFromFile(GetLogFileName(), LogMemberName(Name, QDateTime::currentDateTime()),
                      bytes.fileName());
}

bool TfrmPatchExecutor::SaveLogAndBackup() {
  TSaveDialogRequest request;
  request.Owner = this;
  request.InitialDir = QCoreApplication::applicationDirPath();
  request.FileName = QStringLiteral("patch.pdt.out");
  request.Title = QStringLiteral("Збереження файлу помилку");
  QString chosen;
  if (!ExecuteSaveDialog(request, chosen) || !CheckFileForWrite(chosen))
    return false;
  const auto hideSplash = qScopeGuard([] { TProgressHelper::Hide(); });
  TProgressHelper::Show(QStringLiteral("Збереження архівної копії..."));
  const QString backupCopy =
      QDir(QFileInfo(chosen).absolutePath())
          .filePath(QStringLiteral("Backup_") + Params->SchemeLogin +
                    QDate::currentDate().toString(ShortDateFormat) + QStringLiteral(".bkp"));
  // A failed copy of the backup does not keep the log from being saved; it is told, not hidden.
  bool backupCopied = false;
  QString backupFailure;
  try {
    backupCopied = BackupHelper->CopyBackupTo(backupCopy);
  } catch (const Exception &e) {
    backupFailure = e.Message();
  }
  TProgressHelper::SetText(QStringLiteral("Збереження файлу помилки..."));
  bool logSaved = false;
  QString logFailure;
  try {
    CopyFileReplacing(GetLogFileName(), chosen);
    logSaved = true;
  } catch (const EFileError &e) {
    // Told below with the system's reason; the chosen file is left as it was.
    logFailure = e.Message();
  }
  if (logSaved) {
    AddLogLine(QStringLiteral("Файл помилки збережено в %1").arg(chosen));
    if (backupCopied)
      AddLogLine(QStringLiteral("Резервна копія БД збережена в %1").arg(backupCopy));
    if (backupFailure.isEmpty())
      return true;
    // The backup is then only in the temporary folder, which goes with the window: the save
    // does not count, so that closing still insists.
    TProgressHelper::Hide();
    const QString text = QStringLiteral("Резервну копію БД не збережено в %1: %2\r\nВона є лише в "
                                        "тимчасовому каталозі, який буде видалено після виходу з "
                                        "програми.")
                             .arg(backupCopy, backupFailure);
    showErrorDialog(text);
    AddLogLine(text);
    return false;
  }
  TProgressHelper::Hide();
  const QString text =
      QStringLiteral("Помилка збереження файлу помилки!\r\nФайл помилки %1 не збережено.")
          .arg(chosen) +
      QStringLiteral("\r\n") + logFailure;
  showErrorDialog(text);
  AddLogLine(text);
  return false;
}

void TfrmPatchExecutor::FormCloseQuery(bool &CanClose) {
  // During a run the close box is Stop (with its question); the window stays until the run's
  // outcome is known, and closing then asks what a finished run asks.
  if (RunState != TRunState::Idle) {
    CanClose = false;
    if (RunState == TRunState::Running && !StopAsked())
      ProgressForm->btnCancel->click();
    return;
  }
  if ((!HasErrors() && !RunFailed) || LogSaved) {
    CanClose = true;
    return;
  }
  CanClose = false;
  TMsgBtnInfoArray buttons;
  buttons.append(TMsgButtonInfo{mbkYes, QStringLiteral("&Зберегти"), 'P', 91});
  buttons.append(TMsgButtonInfo{mbkNo, QStringLiteral("&Вихід"), 'D', 92});
  const int answer = MessageDlgButtons(
      QStringLiteral("Увага!\r\nПри модифікації виникли помилки.\r\nПісля виходу з програми журнал "
                     "виконання модифікації буде видалено, тому\r\nрекомендується зберегти файл "
                     "помилки зараз."),
      mdtConfirmation, buttons);
  if (answer == 91)
    CanClose = SaveLogAndBackup();
  else if (answer == 92)
    CanClose = true;
}
