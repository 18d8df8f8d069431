#include "ylmar/fUpdateHandlerLog.h"

#include "platform/Exceptions.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uUserInteraction.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString LogCaption = QStringLiteral("Перевiрка");

bool isBlankOrControl(QChar C) { return C.isSpace() || C.category() == QChar::Other_Control; }

bool holdsOnlyBlanks(const QString &Text) {
  for (QChar c : Text)
    if (!isBlankOrControl(c))
      return false;
  return true;
}

// Findings come with Windows line breaks; the log keeps plain line feeds.
QString plainLines(const QString &Text) {
  QString text = Text;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return text;
}

// The log of a host that has no widget application (a console program, a service): no window
// may be made there, so the findings are kept as text and shown through the user-interaction
// seam.
class TTextLogKeeper : public ILogKeeper {
public:
  void AddMessage(const QString &Text) override {
    FText += plainLines(Text) + QStringLiteral("\n\n");
  }
  void Clear() override { FText.clear(); }
  bool IsEmpty() override { return holdsOnlyBlanks(FText); }
  void ShowLog() override { UserInteraction().ShowText(LogCaption, FText); }

private:
  QString FText;
};

} // namespace

TfrmUpdateHandlerLog::TfrmUpdateHandlerLog(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("frmUpdateHandlerLog"));
  setWindowTitle(LogCaption);
  resize(501, 320);

  auto *form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  memLog = new QPlainTextEdit(this);
  memLog->setObjectName(QStringLiteral("memLog"));
  memLog->setReadOnly(true);
  form->addWidget(memLog, 1);

  pnlFooter = new QWidget(this);
  pnlFooter->setObjectName(QStringLiteral("pnlFooter"));
  pnlFooter->setFixedHeight(34);
  auto *footer = new QHBoxLayout(pnlFooter);
  footer->setContentsMargins(4, 4, 4, 4);
  footer->addStretch(1);
  btnSaveTo = new QPushButton(QStringLiteral("Зберегти"), pnlFooter);
  btnSaveTo->setObjectName(QStringLiteral("btnSaveTo"));
  btnClose = new QPushButton(QStringLiteral("Закрити"), pnlFooter);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  footer->addWidget(btnSaveTo);
  footer->addWidget(btnClose);
  form->addWidget(pnlFooter);

  dlgSaveLog = new QFileDialog(this, QStringLiteral("Зберегти лог"));
  dlgSaveLog->setObjectName(QStringLiteral("dlgSaveLog"));
  dlgSaveLog->setAcceptMode(QFileDialog::AcceptSave);
  dlgSaveLog->setFileMode(QFileDialog::AnyFile);
  // Qt's own dialog everywhere: it asks before overwriting, as the log's users expect.
  dlgSaveLog->setOption(QFileDialog::DontUseNativeDialog);
  dlgSaveLog->setNameFilter(QStringLiteral("Text files (*.txt *.log)"));

  connect(btnSaveTo, &QPushButton::clicked, this, [this] { btnSaveToClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

void TfrmUpdateHandlerLog::AddMessage(const QString &Text) {
  memLog->appendPlainText(plainLines(Text));
  memLog->appendPlainText(QString());
}

void TfrmUpdateHandlerLog::Clear() { memLog->clear(); }

bool TfrmUpdateHandlerLog::IsEmpty() { return holdsOnlyBlanks(memLog->toPlainText()); }

void TfrmUpdateHandlerLog::ShowLog() {
  if (!UserInteraction().CanShowWindows()) {
    UserInteraction().ShowText(LogCaption, memLog->toPlainText());
    return;
  }
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  exec();
}

void TfrmUpdateHandlerLog::btnSaveToClick() {
  // The dialog itself asks before overwriting a file (its default).
  if (dlgSaveLog->exec() != QDialog::Accepted)
    return;
  const QStringList files = dlgSaveLog->selectedFiles();
  if (files.isEmpty() || files.front().isEmpty())
    return;
  try {
    SaveLogTo(files.front());
  } catch (const Exception &E) {
    // A click handler has no caller to pass the error to: the user is told here.
    MessageDlgEx(E.Message(), mdtError, MsgButtons({mbkOk}));
  }
}

void TfrmUpdateHandlerLog::SaveLogTo(const QString &FileName) {
  QFile file(FileName);
  const QByteArray data = memLog->toPlainText().toUtf8() + '\n';
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
      file.write(data) != data.size() || !file.flush())
    throw EFileError(
        QStringLiteral("Неможливо записати файл %1: %2").arg(FileName, file.errorString()));
}

std::shared_ptr<ILogKeeper> CreateLogKeeper() {
  // A widget made without a widget application aborts the whole host.
  if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
    return std::make_shared<TTextLogKeeper>();
  auto *form = new TfrmUpdateHandlerLog();
  return std::shared_ptr<ILogKeeper>(static_cast<ILogKeeper *>(form), [form](ILogKeeper *) {
    // After the application object is gone no widget may be touched any more; the process is
    // ending then and the window goes with it.
    if (QApplication::instance())
      delete form;
  });
}
