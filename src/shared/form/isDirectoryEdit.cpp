/*
 * Builds a non-native Qt file dialog from a "description|pattern" filter string and wires it to
 * TisFileEdit, a line edit with a browse button. A click on the button takes the edit's text as
 * the starting name, opens the dialog with the OD settings and writes the chosen name back.
 * Read-only mode blocks both typing and the button.
 */
#include "shared/form/isDirectoryEdit.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

QStringList FileDialogFilters(const QString &Filter) {
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(' ');
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

bool FileDialog(QWidget *Owner, const QString &DefaultExt, const QString &Filter, bool Open,
                QString &FileName, const QString &Title, const QString &InitialDir) {
  QFileDialog dialog(Owner);
  dialog.setObjectName(QStringLiteral("FileDialog"));
  // Our own dialog in every desktop, so it behaves (and is tested) the same everywhere.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!Title.isEmpty())
    dialog.setWindowTitle(Title);
  if (!DefaultExt.isEmpty())
    dialog.setDefaultSuffix(DefaultExt);
  const QStringList filters = FileDialogFilters(Filter);
  if (!filters.isEmpty())
    dialog.setNameFilters(filters);
  // An explicit folder wins; otherwise the dialog opens in the folder of the current name.
  if (!InitialDir.isEmpty())
    dialog.setDirectory(InitialDir);
  else if (!FileName.isEmpty())
    dialog.setDirectory(QFileInfo(FileName).absolutePath());
  if (!FileName.isEmpty())
    dialog.selectFile(FileName);
  // On cancel, or on an accept with no file, FileName keeps its value.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  FileName = dialog.selectedFiles().front();
  return true;
}

TisFileEdit::TisFileEdit(QWidget *Parent) : QWidget(Parent) {
  FEdit = new QLineEdit(this);
  FEdit->setObjectName(QStringLiteral("edtFileName"));
  FButton = new QToolButton(this);
  FButton->setObjectName(QStringLiteral("btnBrowse"));
  FButton->setText(QStringLiteral("..."));
  FButton->setFocusPolicy(Qt::NoFocus);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(FEdit, 1);
  layout->addWidget(FButton);
  // Focus given to the composite lands in the line edit; the button takes none, so Tab skips it.
  setFocusProxy(FEdit);
  connect(FButton, &QToolButton::clicked, this, [this] { ButtonClick(); });
}

QString TisFileEdit::Text() const { return FEdit->text(); }
void TisFileEdit::SetText(const QString &Text) { FEdit->setText(Text); }

void TisFileEdit::SetReadOnly(bool Value) {
  FEdit->setReadOnly(Value);
  FButton->setEnabled(!Value);
}

bool TisFileEdit::ReadOnly() const { return FEdit->isReadOnly(); }

void TisFileEdit::ButtonClick() {
  if (ReadOnly())
    return;
  QString fileName = Text();
  // IsSaveDialog chooses Save mode; the dialog is modal over the top-level window.
  if (FileDialog(window(), ODDefaultExt, ODFilter, !IsSaveDialog, fileName, ODTitle, ODInitialDir))
    SetText(fileName);
}
