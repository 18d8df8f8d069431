#include "tovek/fMainPatchExecute.h"

#include "backup/RestoreRecovery.h"
#include "backup/cDBDataStructure.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/cRunnerPath.h"
#include "platform/Registry.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/cProgressControler.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libProgressBars.h"
#include "tovek/cCMDCommands.h"
#include "tovek/cCMDPatchExecute.h"
#include "tovek/cPatchExecutorParams.h"
#include "tovek/cRunBackupNote.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Sizes of the designed window, the least its parts take.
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
    // A start that was refused leaves before its dialog waits for the user: the start that
    // holds the run lock must not wait for this session to end.
    form->Connection->GetSession()->LogOff();
    if (!form->GetErrorText().isEmpty())
      showErrorDialog(form->GetErrorText());
    return ecNotRun;
  }
  TProgressHelper::Hide();
  form->ShowModal();
  if (form->Flow->RunFailed)
    return ecRunFailed;
  return form->Flow->RunRefused ? ecRefused : ecSucceeded;
}

TfrmPatchExecutor::TfrmPatchExecutor(QWidget *Owner)
    : TfrmTemplatePBOk(Owner), FZipExtract(std::make_unique<TZipArchive>()) {
  TOVEK_ASSERT(dmMain != nullptr, QStringLiteral("TfrmPatchExecutor.Create: dmMain"));
  setObjectName(QStringLiteral("frmPatchExecutor"));
  setWindowTitle(QStringLiteral("Оновлення програми"));
  FBindCloseQuery = true;
  CreateControls(TfrmTemplatePBOk::pnlClient, font());
  ConnectControls();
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
  CreateHelpers();
  LayoutDetails();
  removeRunFiles.dismiss();
}

void TfrmPatchExecutor::ConnectControls() {
  connect(btnExecute, &QToolButton::clicked, this, [this] { btnExecuteClick(); });
  connect(btnDetails, &QToolButton::clicked, this, [this] { btnDetailsClick(); });
  // With the details open the status line sits on the page shown, whichever page that is.
  connect(pcDetail, &QTabWidget::currentChanged, this, [this] {
    if (btnDetails->isChecked())
      LayoutDetails();
  });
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
  Connection = std::make_unique<TPatchConnection>(dmMain->ossnMain);
  TOracleSessionEx *session = Connection->GetSession();
  session->LogonUsername = Params->SchemeLogin;
  session->LogonPassword = Params->SchemePassword;
  session->LogonDatabase.clear();
}

void TfrmPatchExecutor::CreateHelpers() {
  CreateProgressForm();
  Flow = std::make_unique<TPatchRunFlow>(static_cast<IPatchRunView &>(*this), *Params,
                                         Connection->GetSession(), TempDir);
  Flow->RestoreOnError = !(IsCommandLineCommand(QStringLiteral("fast")) ||
                           IsCommandLineCommand(QStringLiteral("execute")));
  if (backupHelperFactory())
    Flow->BackupHelper = backupHelperFactory()(*this);
  else
    Flow->BackupHelper = std::make_unique<TSilentBackupHelper>(
        Connection->GetSession(),
        [this](QString &User, QString &Password) {
          return Connection->RequestLogin(User, Password);
        },
        Flow.get(), this, this, TempDir);
}

TfrmPatchExecutor::~TfrmPatchExecutor() {
  Flow.reset(); // unloads the verification library before its file goes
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
  // With the details open the status line sits on the page, narrower than the window: its
  // lines are counted at the width it gets there, or a long one is cut.
  const int statusHeight = StatusHeightFor(btnDetails->isChecked() ? StatusWidth() : width);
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

int TfrmPatchExecutor::StatusWidth() const {
  if (!btnDetails->isChecked())
    return width();
  // The page's own width less its margins once it is laid out; before that, the window's less
  // the page control's frame and the page's margins.
  const QWidget *page = pcDetail->currentWidget();
  int margins = 0;
  if (page && page->layout()) {
    const QMargins inside = page->layout()->contentsMargins();
    margins = inside.left() + inside.right();
  }
  if (page && page->isVisible() && page->width() > 0)
    return std::min(width(), page->width() - margins);
  return width() - margins - 2 * pcDetail->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
}

void TfrmPatchExecutor::ShowStatus(const QString &Text) {
  lblStatus->setText(Text);
  // A status of another number of lines changes the status line's height.
  if (StatusHeightFor(StatusWidth()) != pnlStatus->height())
    LayoutDetails();
}

void TfrmPatchExecutor::btnDetailsClick() { LayoutDetails(); }

void TfrmPatchExecutor::btnExecuteClick() { Execute(); }

void TfrmPatchExecutor::btnExitClick() { done(mrCancel); }

void TfrmPatchExecutor::btnSaveLogClick() { LogSaved = Flow->SaveLogAndBackup() || LogSaved; }

// --- preparing ------------------------------------------------------------------------------

bool TfrmPatchExecutor::Prepare(bool Quiet) {
  if (!Connection->Logon(Quiet)) {
    ReportNoConnection(Quiet);
    return false;
  }
  if (!Runner)
    Runner = std::make_unique<TcRunnerPath>(
        FZipExtract.get(), TempDir + QStringLiteral("patch.pdt"), Params->PackagePassword,
        Connection.get(), GetProgressUpdater());
  return IsReadyToUpdate();
}

void TfrmPatchExecutor::ReportNoConnection(bool Quiet) {
  const QString text = Connection->FailureText();
  const QString named = QString(text).replace(QStringLiteral("%PROG_NAME%"), Params->ProgName);
  if (!Quiet && !Connection->Cancelled)
    showErrorDialog(named);
  // Unattended, the window's log is what the console shows: it tells the reason too (once: a
  // server that does not answer is named in the text already).
  const QString reason = Connection->FailureReason();
  if (Quiet) {
    AddLogLine(named);
    if (!reason.isEmpty())
      AddLogLine(reason);
  }
  SaveLog(QStringLiteral("Error.txt"),
          reason.isEmpty() ? text : text + QStringLiteral("\r\n\r\n") + reason);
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

// --- the run ----------------------------------------------------------------------------------

void TfrmPatchExecutor::RunWithProgress(const std::function<void()> &Step) {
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
  Flow->Execute(*Runner);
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

// --- interfaces -----------------------------------------------------------------------------

bool TfrmPatchExecutor::CheckData() { return Flow->CheckData(); }

bool TfrmPatchExecutor::AskKeepLastVersion() { return Flow->AskKeepLastVersion(); }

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

bool TfrmPatchExecutor::IsStopped() { return IsProgressFormCanceled() || Flow->StopAsked(); }

QString TfrmPatchExecutor::Interruption() { return Flow->Interruption(); }

void TfrmPatchExecutor::RunReached(TRunPoint Point) { Flow->RunReached(Point); }

bool TfrmPatchExecutor::HasBackup() { return Flow->HasBackup(); }

void TfrmPatchExecutor::EndProgress(int32_t LastIndex) {
  SetProgressText(IsProgressFormCanceled() ? QStringLiteral("Припинення виконання модифікації")
                                           : QString(),
                  LastIndex, 1);
}

QString TfrmPatchExecutor::GetLogFileName() { return Flow->Log().FileName(); }

QString TfrmPatchExecutor::GetErrorText() { return memLog->toPlainText(); }

bool TfrmPatchExecutor::HasErrors() { return Runner && Runner->HasErrors(); }

void TfrmPatchExecutor::Init(const QString &ATotalTitle, const QString &ADetailTitle) {
  // A step that starts a progress of its own (the backup, the restore) keeps a confirmed Stop.
  Flow->HoldStop();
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
  Flow->HoldStop();
  DoneProgressControler();
}

// --- log archive and closing ------------------------------------------------------------------

void TfrmPatchExecutor::SaveLog(const QString &Name, const QString &Text) {
  Flow->Log().Add(Name, Text);
}

void TfrmPatchExecutor::SaveLogPieces(const QString &Name, const TLogPieces &Pieces) {
  Flow->Log().AddPieces(Name, Pieces);
}

void TfrmPatchExecutor::FormCloseQuery(bool &CanClose) {
  // During a run the close box is Stop (with its question); the window stays until the run's
  // outcome is known, and closing then asks what a finished run asks.
  if (Flow->RunState != TRunState::Idle) {
    CanClose = false;
    if (Flow->RunState == TRunState::Running && !Flow->StopAsked())
      ProgressForm->btnCancel->click();
    return;
  }
  // A run that ended before it changed anything has nothing to keep, whatever the engine said
  // of it (a stop before the first mark).
  CanClose = Flow->RunRefused || (!HasErrors() && !Flow->RunFailed) || LogSaved ||
             Flow->AskSaveBeforeClosing();
}

// --- what the run's flow sees of the window ---------------------------------------------------

QString TfrmPatchExecutor::LogText() { return memLog->toPlainText(); }

void TfrmPatchExecutor::TellVerification(const QString &Text, bool Decides) {
  // The window keeps it in its log (its status line is the run's progress); a console sink
  // prints the answers that decide among the stage lines, before the run's closing dot.
  AddLogLine(Text);
  if (Decides && GetProgressUpdater() != static_cast<IProgressUpdater *>(this))
    GetProgressUpdater()->SetStatus(Text);
}

void TfrmPatchExecutor::OfferStop(bool Offered) {
  if (Offered) {
    ProgressForm->btnCancel->setEnabled(true);
    ProgressForm->btnCancel->show();
  } else {
    ProgressForm->btnCancel->hide();
  }
}

void TfrmPatchExecutor::ShowReadyAgain() {
  pcDetail->setCurrentWidget(tsLog);
  btnExecute->setEnabled(true);
}

void TfrmPatchExecutor::ShowLogPage() {
  pcDetail->setCurrentWidget(tsLog);
  ShowLogEnd();
}

void TfrmPatchExecutor::KeepDetailsOpen() {
  if (!btnDetails->isChecked())
    btnDetails->click();
  btnDetails->setEnabled(false);
  ShowLogEnd();
}

void TfrmPatchExecutor::ShowLogEnd() {
  // The last lines say how the run ended (after a restore, that the database is back): the page
  // opens on them. Once the window has laid the page out anew, which changes its height.
  const auto toEnd = [Log = QPointer<QPlainTextEdit>(memLog)] {
    if (Log)
      Log->verticalScrollBar()->setValue(Log->verticalScrollBar()->maximum());
  };
  toEnd();
  QTimer::singleShot(0, memLog, toEnd);
}

void TfrmPatchExecutor::HideWindow() { hide(); }

void TfrmPatchExecutor::CloseWindow(int ModalResult) { done(ModalResult); }

QWidget *TfrmPatchExecutor::DialogOwner() { return this; }
