/*
 * Builds the wizard window's widget tree inside a given area: CreateControls makes the top panel,
 * then the client panel, and stacks the two in one vertical layout. CreateClientPanel fills the
 * page fields through CreateInfoPage, CreateProgressPage and CreateLogPage before it adds them to
 * the tab widget, so those calls must come first. Each widget ends up with a Qt parent and is
 * deleted with it, and each gets an object name that identifies the control.
 */
#include "tovek/fPatchExecutorControls.h"

#include "tovek/cUpdatePatchHelpers.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

void TPatchExecutorControls::CreateControls(QWidget *Area, const QFont &Body) {
  CreateTopPanel(Area, Body);
  CreateClientPanel(Area);
  auto *areaLayout = new QVBoxLayout(Area);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  areaLayout->setSpacing(0);
  areaLayout->addWidget(pnlTop);
  areaLayout->addWidget(pnlClient);
  // The stretch takes whatever height the two panels do not need, so both stay packed at the top
  // when the window grows.
  areaLayout->addStretch(1);
}

void TPatchExecutorControls::CreateTopPanel(QWidget *Area, const QFont &Body) {
  // Top panel: the headline on the left, the two buttons, the status line at the bottom.
  pnlTop = new QWidget(Area);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  lblCaption = new QLabel(pnlTop);
  lblCaption->setObjectName(QStringLiteral("lblCaption"));
  lblCaption->setFont(HeadlineFont(Body));
  lblCaption->setWordWrap(true);
  lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pnlStatus = new QWidget(pnlTop);
  pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
  // A fixed height means the layout never grows the status line for a longer text; only a new
  // fixed height changes it.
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
  // Disabled from the start: the button accepts no command until code elsewhere enables it.
  btnExecute->setEnabled(false);
  btnDetails = new TSpeedButtonEx(pnlTop);
  btnDetails->setObjectName(QStringLiteral("btnDetails"));
  btnDetails->SetFlat(true);
  btnDetails->setText(QStringLiteral("Детальніше"));
  // Checkable, so the button keeps a pressed or released state between clicks instead of only
  // sending a click.
  btnDetails->setCheckable(true);
}

void TPatchExecutorControls::CreateClientPanel(QWidget *Area) {
  // Client panel: three pages without tabs.
  pnlClient = new QWidget(Area);
  pnlClient->setObjectName(QStringLiteral("pnlClient"));
  pcDetail = new QTabWidget(pnlClient);
  pcDetail->setObjectName(QStringLiteral("pcDetail"));
  // With the bar hidden, the user sees no tabs, and only code can switch pages through
  // setCurrentWidget.
  pcDetail->tabBar()->hide();
  auto *clientLayout = new QVBoxLayout(pnlClient);
  clientLayout->setContentsMargins(4, 4, 4, 4);
  clientLayout->addWidget(pcDetail);

  CreateInfoPage();
  CreateProgressPage();
  CreateLogPage();
  // The titles stay empty because the bar is hidden; the add order makes info, progress and log
  // pages 0, 1 and 2.
  pcDetail->addTab(tsInfo, QString());
  pcDetail->addTab(tsProgress, QString());
  pcDetail->addTab(tsLog, QString());
  // The info page is the one shown first.
  pcDetail->setCurrentWidget(tsInfo);
}

void TPatchExecutorControls::CreateInfoPage() {
  // Made without a parent; the addTab call in CreateClientPanel reparents it under pcDetail.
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
  // Resizable, so the detail panel takes the scroller's width and its label wraps to it; with the
  // horizontal bar off, only the height can overflow and scroll.
  scroller->setWidgetResizable(true);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidget(pnlDetail);
  (new QVBoxLayout(tsInfo))->addWidget(scroller);
}

void TPatchExecutorControls::CreateProgressPage() {
  tsProgress = new QWidget;
  tsProgress->setObjectName(QStringLiteral("tsProgress"));
  gbProgress = new QGroupBox(QStringLiteral("Прогрес виконання"), tsProgress);
  gbProgress->setObjectName(QStringLiteral("gbProgress"));
  (new QVBoxLayout(tsProgress))->addWidget(gbProgress);
}

void TPatchExecutorControls::CreateLogPage() {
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
  // With both bars always shown, the text area keeps the same width as lines are added.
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
  // The stretch keeps the save button at the left and pushes Exit to the right edge.
  tools->addStretch(1);
  tools->addWidget(btnExit);
  auto *logLayout = new QVBoxLayout(gbLog);
  // Stretch factor 1: the log takes the group's spare height, and the tools row keeps only its
  // own.
  logLayout->addWidget(memLog, 1);
  logLayout->addWidget(pnlLogTools);
  (new QVBoxLayout(tsLog))->addWidget(gbLog);
}

QFont TPatchExecutorControls::HeadlineFont(const QFont &Body) {
  // pixelSize() is -1 for a font sized in points, hence the test for > 0. For example, 12 px
  // becomes 12 * 3 / 2 = 18 px; integer division rounds down, so 13 px gives 19 px. A 10 pt font
  // becomes 15 pt.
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
