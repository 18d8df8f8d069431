// The application object loads Qt's own Ukrainian texts: what Qt shows by itself (the memo's
// context menu, the file dialog with the kinds of its entries, the standard buttons) reaches
// the user in Ukrainian.
#include "platform/Application.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A user-visible text is Ukrainian when it holds Cyrillic letters and no Latin ones.
bool isUkrainian(QString Text) {
  Text.remove(QLatin1Char('&'));
  Text.remove(QRegularExpression(QStringLiteral("\\t.*$"))); // the shortcut's key names
  return Text.contains(QRegularExpression(QStringLiteral("\\p{Cyrillic}"))) &&
         !Text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

TEST(Application, QtsOwnTextsAreUkrainian) {
  ASSERT_NE(Application(), nullptr);
  ASSERT_TRUE(Application()->QtTranslationLoaded());

  QPlainTextEdit memo(QStringLiteral("текст"));
  std::unique_ptr<QMenu> menu(memo.createStandardContextMenu());
  int items = 0;
  for (QAction *action : menu->actions()) {
    if (action->isSeparator())
      continue;
    ++items;
    EXPECT_TRUE(isUkrainian(action->text())) << action->text().toStdString();
  }
  EXPECT_GE(items, 5);

  QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  for (QAbstractButton *button : box.buttons())
    EXPECT_TRUE(isUkrainian(button->text())) << button->text().toStdString();

  // Texts the catalogue of this Qt version lacks come from the program itself.
  for (const char *kind : {"Folder", "Drive", "File"})
    EXPECT_TRUE(isUkrainian(QCoreApplication::translate("QAbstractFileIconProvider", kind)))
        << kind;

  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QStringList labels = {QStringLiteral("lookInLabel"), QStringLiteral("fileNameLabel"),
                              QStringLiteral("fileTypeLabel")};
  for (const QString &name : labels) {
    auto *label = dialog.findChild<QLabel *>(name);
    ASSERT_NE(label, nullptr) << name.toStdString();
    EXPECT_TRUE(isUkrainian(label->text())) << label->text().toStdString();
  }
}

} // namespace
