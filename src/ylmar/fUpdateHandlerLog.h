// The verification library's log window: the findings of one event in a read-only memo, with
// saving to a text file; it is the library's log keeper.
#pragma once

#include "ylmar/uUpdateHandlerInterfaces.h"

#include <QDialog>
#include <memory>

class QFileDialog;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TfrmUpdateHandlerLog : public QDialog, public ILogKeeper {
  Q_OBJECT

public:
  explicit TfrmUpdateHandlerLog(QWidget *Owner = nullptr);

  QPlainTextEdit *memLog = nullptr;
  QWidget *pnlFooter = nullptr;
  QPushButton *btnSaveTo = nullptr;
  QPushButton *btnClose = nullptr;
  QFileDialog *dlgSaveLog = nullptr;

  void AddMessage(const QString &Text) override;
  void Clear() override;
  bool IsEmpty() override;
  // Modal when windows may be shown; otherwise the text goes to the user-interaction seam.
  void ShowLog() override;

  void btnSaveToClick();
  // The lines of the memo into FileName (UTF-8); EFileError when it cannot be written.
  void SaveLogTo(const QString &FileName);
};

// A new log window without owner, freed when the last reference is released; in a host without
// a widget application (no window may be made there) a text log shown through the
// user-interaction seam instead.
std::shared_ptr<ILogKeeper> CreateLogKeeper();
