// The file-name edit: the filter as the dialog's name filters, and the side button driving the
// Open and Save dialogs (confirmed: the edit takes the name; cancelled: unchanged).
#include "ModalFallback.h"
#include "shared/form/isDirectoryEdit.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

// The filter is description and pattern pairs separated by "|". Each pair becomes "Description
// (patterns)" with ";" turned into spaces. A trailing description without patterns, a lone
// description, or an empty filter adds nothing; for example, "A|*.a|B" gives only "A (*.a)".
TEST(FileDialogFilters, PairsBecomeNameFilters) {
  const struct {
    QString filter;
    QStringList expected;
  } cases[] = {
      {"Архів оновлення|*.pdt", {"Архів оновлення (*.pdt)"}},
      {"Тексти|*.txt;*.log|Усі файли|*.*", {"Тексти (*.txt *.log)", "Усі файли (*.*)"}},
      {"", {}},
      {"Без шаблону", {}},
      {"A|*.a|B", {"A (*.a)"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FileDialogFilters(c.filter), c.expected) << c.filter.toStdString();
}

TEST(TisFileEdit, SideButtonPutsTheChosenNameIntoTheEdit) {
  QTemporaryDir dir;
  const QString existing = dir.filePath(QStringLiteral("patch.pdt"));
  QFile f(existing);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  const struct {
    const char *what;
    bool save;
    QString choose; // empty: cancel
    QString expected;
  } cases[] = {
      {"open, confirmed", false, existing, existing},
      {"open, cancelled", false, "", "старе"},
      {"save, new name", true, dir.filePath(QStringLiteral("backup.bkp")),
       dir.filePath(QStringLiteral("backup.bkp"))},
  };
  for (const auto &c : cases) {
    QWidget window;
    auto *edit = new TisFileEdit(&window);
    edit->ODTitle = QStringLiteral("Виберіть файл");
    edit->ODFilter = QStringLiteral("Архів|*.pdt;*.bkp");
    edit->ODInitialDir = dir.path();
    edit->IsSaveDialog = c.save;
    edit->SetText(QStringLiteral("старе"));
    window.show();
    QString title;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    // Runs once the dialog's modal loop is going. It records the title, filters and mode the edit
    // gave the dialog, then either rejects or selects the file and accepts. If no file dialog is
    // active, it returns without touching anything.
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      mode = dialog->acceptMode();
      if (c.choose.isEmpty()) {
        dialog->reject();
        return;
      }
      dialog->selectFile(c.choose);
      static_cast<QDialog *>(dialog)->accept(); // validates like the Open button
    });
    const TModalFallback fallback;
    edit->Button()->click();
    // A cancel leaves "старе" in place. The save case shows that a name which does not exist yet
    // is accepted.
    EXPECT_EQ(edit->Text(), c.expected) << c.what;
    EXPECT_EQ(title, QStringLiteral("Виберіть файл")) << c.what;
    // The edit's filter "Архів|*.pdt;*.bkp" reaches the dialog as the single name filter "Архів
    // (*.pdt *.bkp)".
    EXPECT_EQ(filters, QStringList{QStringLiteral("Архів (*.pdt *.bkp)")}) << c.what;
    EXPECT_EQ(mode, c.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen) << c.what;
  }
}
