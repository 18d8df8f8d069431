// An edit box with a side button that opens the Open or Save file dialog and puts the chosen
// file name into the edit. In a window's view mode both the edit and the button are locked.
#pragma once

#include "shared/form/fTempl.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TisFileEdit : public QWidget, public IReadOnlyFrame {
  Q_OBJECT

public:
  explicit TisFileEdit(QWidget *Parent = nullptr);

  QString ODDefaultExt;
  QString ODFilter; // "description|pattern|description|pattern"
  QString ODInitialDir;
  QString ODTitle;
  bool IsSaveDialog = false;

  QString Text() const;
  void SetText(const QString &Text);
  QLineEdit *Edit() const { return FEdit; }
  QToolButton *Button() const { return FButton; }
  // What the side button does (nothing while read-only).
  void ButtonClick();
  // Read-only: the name can be neither typed nor chosen (the button is disabled).
  void SetReadOnly(bool Value) override;
  bool ReadOnly() const;

private:
  QLineEdit *FEdit = nullptr;
  QToolButton *FButton = nullptr;
};

// The filter of description and pattern pairs separated by "|" ("Text|*.txt;*.log|All|*.*")
// as the dialog's name filters ("Text (*.txt *.log)", "All (*.*)"). A trailing description
// without a pattern is dropped.
QStringList FileDialogFilters(const QString &Filter);
// The Open (Open = True) or Save dialog, modal over Owner; True and the chosen name in FileName
// when the user confirms. Empty title, folder or extension leave the dialog's own behaviour.
bool FileDialog(QWidget *Owner, const QString &DefaultExt, const QString &Filter, bool Open,
                QString &FileName, const QString &Title, const QString &InitialDir);
