/*
 * Turns libzip's error codes and stored member names into text for the user. ZipErrorText looks a
 * code up in a table indexed by the code itself and falls back to the bare number; the zip_error_t
 * overload adds the operating system's reason when libzip recorded one. DecodeZipName tries UTF-8
 * first and turns to Windows-1251 only when the bytes are not valid UTF-8.
 */
#include "shared/util/uZipText.h"

#include "platform/CodePage.h"
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QStringDecoder>
#include <iterator>
#include <zip.h>

namespace {
// libzip's messages in the user's language, by error code (libzip keeps only English ones).
const char *const zipErrorTexts[] = {
    "Немає помилки",
    "Багатотомні zip-архіви не підтримуються",
    "Не вдалося перейменувати тимчасовий файл",
    "Не вдалося закрити zip-архів",
    "Помилка позиціювання у файлі",
    "Помилка читання",
    "Помилка запису",
    "Невірна контрольна сума",
    "Zip-архів, що містив файл, закрито",
    "Немає такого файлу",
    "Файл уже існує",
    "Не вдалося відкрити файл",
    "Не вдалося створити тимчасовий файл",
    "Помилка бібліотеки стиснення",
    "Не вистачає пам'яті",
    "Файл архіву змінено",
    "Метод стиснення не підтримується",
    "Несподіваний кінець файлу",
    "Невірний аргумент",
    "Файл не є zip-архівом",
    "Внутрішня помилка бібліотеки zip",
    "Zip-архів суперечливий",
    "Не вдалося видалити файл",
    "Файл архіву видалено",
    "Метод шифрування не підтримується",
    "Архів відкрито лише для читання",
    "Пароль не вказано",
    "Невірний пароль",
    "Операція не підтримується",
    "Ресурс ще використовується",
    "Помилка визначення позиції у файлі",
    "Стиснені дані пошкоджені",
    "Операцію скасовано",
};
} // namespace

QString ZipErrorText(int Code) {
  // The table's order must follow libzip's ZIP_ER_ numbering; a negative code, or one past the
  // table's end, gets the generic text with its number instead of indexing outside it.
  if (Code >= 0 && Code < int(std::size(zipErrorTexts)))
    return QString::fromUtf8(zipErrorTexts[Code]);
  return QStringLiteral("Помилка бібліотеки zip %1").arg(Code);
}

QString ZipErrorText(zip_error_t *Error) {
  QString text = ZipErrorText(zip_error_code_zip(Error));
  // Only for a system error is the second code an operating-system error number; 0 there adds
  // nothing to the text.
  if (zip_error_system_type(Error) == ZIP_ET_SYS && zip_error_code_system(Error) != 0)
    text += QStringLiteral(": ") + SystemErrorText(zip_error_code_system(Error));
  return text;
}

QString DecodeZipName(const char *Raw) {
  const QByteArray bytes(Raw);
  // Each name is decoded alone, and any invalid sequence sets hasError, which sends the whole name
  // to Windows-1251 rather than keeping replacement characters.
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (!decoder.hasError())
    return text;
  return FromCp1251(bytes);
}
