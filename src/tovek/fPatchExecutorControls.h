// The wizard window's controls: the top panel (the headline, the commands to execute and to show
// the details, the status line) and the client panel's three pages without tabs (the version's
// details, the progress, the run's log). The window lays them out and gives them their behaviour.
#pragma once

#include <QFont>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TSpeedButtonEx;

struct TPatchExecutorControls {
  // The status line's designed height, the least it takes.
  static constexpr int StatusHeight = 24;

  QWidget *pnlTop = nullptr;
  QLabel *lblCaption = nullptr;
  QWidget *pnlStatus = nullptr;
  QLabel *lblStatus = nullptr;
  QWidget *pnlClient = nullptr; // the wizard's own client panel below the top panel
  QTabWidget *pcDetail = nullptr;
  QWidget *tsInfo = nullptr;
  QWidget *pnlDetail = nullptr;
  QLabel *lblDetail = nullptr;
  QWidget *tsProgress = nullptr;
  QGroupBox *gbProgress = nullptr;
  QWidget *tsLog = nullptr;
  QGroupBox *gbLog = nullptr;
  QPlainTextEdit *memLog = nullptr;
  QWidget *pnlLogTools = nullptr;
  QPushButton *btnSaveLog = nullptr;
  QPushButton *btnSendLogFile = nullptr;
  QPushButton *btnExit = nullptr;
  TSpeedButtonEx *btnDetails = nullptr;
  TSpeedButtonEx *btnExecute = nullptr;

  // Makes the controls in Area, the top panel above the client panel; Body: the window's font.
  void CreateControls(QWidget *Area, const QFont &Body);
  // The headline's font: the body font half as large again, bold.
  static QFont HeadlineFont(const QFont &Body);

private:
  void CreateTopPanel(QWidget *Area, const QFont &Body);
  void CreateClientPanel(QWidget *Area);
  void CreateInfoPage();
  void CreateProgressPage();
  void CreateLogPage();
};
