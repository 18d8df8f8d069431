#include "tovek/cRunBackupNote.h"

#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString noteKey = QStringLiteral("\\SOFTWARE\\Dalmek\\tovek");
const QString noteValue = QStringLiteral("RunBackup");

QString readNote() {
  TRegistry registry(HKEY::HKEY_CURRENT_USER);
  if (!registry.OpenKeyReadOnly(noteKey) || !registry.ValueExists(noteValue))
    return QString();
  return registry.ReadString(noteValue);
}

void dropNote() {
  TRegistry registry(HKEY::HKEY_CURRENT_USER);
  if (registry.OpenKey(noteKey, false))
    registry.DeleteValue(noteValue);
}

} // namespace

void TRunBackupNote::Record(const QString &File) {
  TRegistry registry(HKEY::HKEY_CURRENT_USER);
  registry.OpenKey(noteKey, true);
  registry.WriteString(noteValue, QFileInfo(File).absoluteFilePath());
}

void TRunBackupNote::Forget(const QString &File) {
  const QString noted = readNote();
  if (!noted.isEmpty() && noted == QFileInfo(File).absoluteFilePath())
    dropNote();
}

QString TRunBackupNote::Left() {
  try {
    const QString noted = readNote();
    if (noted.isEmpty())
      return QString();
    if (!QFileInfo(noted).isFile()) {
      // Removed by hand (or with its folder): nothing is left to point to.
      dropNote();
      return QString();
    }
    return noted;
  } catch (const ERegistryException &) {
    // A store that cannot be read (or a note that cannot be dropped) holds nothing this start
    // could tell of: the note is a warning, and it must not stop the program from starting.
    return QString();
  }
}

QString TRunBackupNote::Notice(const QString &File) {
  return QStringLiteral("Попередній запуск оновлення було перервано, коли база даних могла бути "
                        "змінена лише частково.\r\nРезервна копія бази даних, зроблена перед "
                        "ним, залишилась у файлі:\r\n%1\r\nМожливо, базу даних потрібно "
                        "відновити з цієї копії. Збережіть файл в іншому місці: програма його "
                        "не видаляє.")
      .arg(QDir::toNativeSeparators(File));
}
