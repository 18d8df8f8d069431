/*
 * Checks two helpers for zip archives. DecodeZipName must turn a member's raw name into the same
 * text whether the name was stored as UTF-8 or as Windows-1251. ZipErrorText must give a libzip
 * error as a sentence in the user's language, from the bare code or from a zip_error_t that also
 * carries an errno.
 */
#include "shared/util/uZipText.h"

#include "platform/CodePage.h"
#include "platform/SafeFile.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <zip.h>

TEST(uZipText, MemberNamesInEitherEncoding) {
  // The Cyrillic letters are encoded with different bytes in UTF-8 and in Windows-1251, so each
  // case really tests one decoding path.
  const QString name = QStringLiteral("Upd1.1.1.0.0/Звіти і довідники.rbz");
  const struct {
    const char *Case;
    QByteArray Raw;
  } cases[] = {
      {"UTF-8, as this program writes", name.toUtf8()},
      {"Windows-1251, as older tools wrote", ToCp1251(name)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeZipName(c.Raw.constData()), name) << c.Case;
  // A name in plain ASCII has the same bytes in both encodings, so it must come back unchanged.
  EXPECT_EQ(DecodeZipName("Init.ini"), QStringLiteral("Init.ini"));
}

// The library's reasons are told inside the user's sentences, so they are in the user's
// language, with the system's reason where the library kept one.
TEST(uZipText, ErrorTextIsInTheUsersLanguage) {
  const struct {
    const char *Case;
    int Zip;
    int System; // an errno kept with it, 0 when none
    QString Text;
  } cases[] = {
      {"a wrong password", ZIP_ER_WRONGPASSWD, 0, QStringLiteral("Невірний пароль")},
      {"not an archive", ZIP_ER_NOZIP, 0, QStringLiteral("Файл не є zip-архівом")},
      {"the last code libzip 1.7 knows", ZIP_ER_CANCELLED, 0, QStringLiteral("Операцію скасовано")},
      {"a code this table does not know", 99, 0, QStringLiteral("Помилка бібліотеки zip 99")},
      {"a write that filled the disk", ZIP_ER_WRITE, ENOSPC,
       QStringLiteral("Помилка запису: ") + SystemErrorText(ENOSPC)},
      {"a file that cannot be opened", ZIP_ER_OPEN, ENOENT,
       QStringLiteral("Не вдалося відкрити файл: ") + SystemErrorText(ENOENT)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    // The bare-code overload cannot know the system's reason, so it is only checked for cases
    // whose expected text has none.
    if (c.System == 0) {
      EXPECT_EQ(ZipErrorText(c.Zip), c.Text);
    }
    // The error is initialised, set and then released with zip_error_fini, as libzip requires, so
    // that any message text the library built for it is freed.
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, c.Zip, c.System);
    EXPECT_EQ(ZipErrorText(&error), c.Text);
    zip_error_fini(&error);
  }
}
