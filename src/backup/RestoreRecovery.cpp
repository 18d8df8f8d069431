#include "backup/RestoreRecovery.h"

#include "backup/cDBDataStructure.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "shared/lib/libDialogs.h"
#include "shared/util/uUtilites.h"

#include <QFileInfo>

namespace {

const QString crlf = QStringLiteral("\r\n");
using TState = TRestoreJournal::TState;
using TDirection = TRestoreJournal::TDirection;

QString cutText(const TRestoreJournal &Journal, const QString &When) {
  return QStringLiteral("Попереднє відновлення бази даних з резервної копії %1 було перервано%2")
      .arg(Journal.Archive, When);
}

QString whileReplacing() { return QStringLiteral(", коли воно замінювало файли бази даних."); }

QString oldSetText() {
  return QStringLiteral("Файли бази даних повернуто до стану перед тим відновленням: база даних "
                        "та сама, що була до нього.");
}

QString restoredSetText() {
  return QStringLiteral("Заміну файлів завершено: база даних відновлена з резервної копії.");
}

// What the user hears of a record whose files are whole (no settling needed now).
QString wholeSetText(const TRestoreJournal &Journal) {
  switch (Journal.State) {
  case TState::Begun:
    return cutText(Journal, QStringLiteral(" до заміни файлів бази даних: файли не змінювались, "
                                           "база даних та сама, що була до нього."));
  case TState::Committed:
    return cutText(Journal, QStringLiteral(" після заміни файлів бази даних: база даних "
                                           "відновлена з резервної копії."));
  default: // settled already (by the service's start, or by a start of this program cut after)
    return cutText(Journal, whileReplacing()) + crlf +
           (Journal.Direction == TDirection::Undo ? oldSetText() : restoredSetText());
  }
}

// A server came up over the files of a cut commit: whatever it wrote went into a mix, and no
// rename can make either set of it any more. Nothing is renamed; the server is left running, as a
// restore from the archive needs it to answer, and the record says so until that restore.
QString mixedText(const QString &ServerPath, TRestoreJournal &Journal) {
  if (Journal.State != TState::Mixed) {
    Journal.State = TState::Mixed;
    WriteRestoreJournal(ServerPath, Journal);
  }
  return cutText(Journal, whileReplacing()) + crlf +
         QStringLiteral("Сервер БД запустили на цих файлах, тож база даних тепер ні та, що була "
                        "до відновлення, ні та, що в резервній копії. Файли бази даних не "
                        "змінено.") +
         crlf +
         QStringLiteral("Не працюйте з цією базою даних: відновіть її з резервної копії %1 ще "
                        "раз.")
             .arg(Journal.Archive);
}

// Finishes or undoes a cut commit; the text of the outcome, and whether the service may start.
QString settleText(const QString &ServerPath, TRestoreJournal &Journal, bool &Settled) {
  const QString text = cutText(Journal, whileReplacing());
  QStringList failed;
  Settled = SettleRestoreJournal(ServerPath, Journal, failed);
  if (!Settled && failed.isEmpty())
    return text + crlf +
           QStringLiteral("Ні повернути попередні файли, ні завершити заміну не можна: частини "
                          "файлів немає. Відновіть базу даних з резервної копії %1 ще раз (запис "
                          "%2 залишено).")
               .arg(Journal.Archive, RestoreJournalPath(ServerPath));
  if (!Settled)
    return text + crlf +
           QStringLiteral("Не вдалося перейменувати файли: %1 (запис %2 залишено, наступний запуск "
                          "продовжить).")
               .arg(failed.join(QStringLiteral(", ")), RestoreJournalPath(ServerPath));
  RemoveStagedLeftovers(Journal);
  return text + crlf + (Journal.Direction == TDirection::Undo ? oldSetText() : restoredSetText());
}

QString foreignText(const QString &ServerPath, const TRestoreJournal &Journal) {
  return QStringLiteral("Знайдено запис перерваного відновлення бази даних %1, зроблений для "
                        "іншого сервера (%2 на комп'ютері %3); його не виконано, файли бази даних "
                        "не змінювались. Видаліть цей файл.")
      .arg(RestoreJournalPath(ServerPath), Journal.Instance, Journal.Host);
}

// The record read and acted on by its state; the text for the user.
QString recoverFromJournal(const QString &ServerPath, TRestoreJournal &Journal) {
  if (!IsOwnRestoreJournal(ServerPath, Journal))
    return foreignText(ServerPath, Journal);
  if (Journal.State == TState::Mixed)
    return mixedText(ServerPath, Journal);
  QString text;
  if (Journal.State == TState::Commit || Journal.State == TState::Settling) {
    if (!Journal.Service.isEmpty() && CheckServiceState(Journal.Service, SERVICE_CAN_STOP))
      return mixedText(ServerPath, Journal); // never renamed under a running server
    bool settled = false;
    text = settleText(ServerPath, Journal, settled);
    if (!settled)
      return text;
  } else {
    if (Journal.State == TState::Begun)
      RemoveStagedLeftovers(Journal);
    text = wholeSetText(Journal);
  }
  RemoveRestoreJournal(ServerPath);
  if (!Journal.Service.isEmpty() && CheckServiceState(Journal.Service, SERVICE_CAN_START) &&
      !NetStartService(Journal.Service))
    text += crlf + QStringLiteral("Сервер БД запустити не вдалося.");
  return text;
}

} // namespace

QString InstanceBusyText() {
  return QStringLiteral("З цією базою даних уже працює інший процес: створює її резервну копію "
                        "або відновлює її. Дочекайтеся, доки він завершиться, і спробуйте ще раз.");
}

QString RecoverInterruptedRestore(const QString &ServerPath) {
  const QString path = RestoreJournalPath(ServerPath);
  if (ServerPath.isEmpty() || !QFileInfo(path).isFile())
    return {};
  const TInstanceLock lock(ServerPath);
  if (!lock.Held())
    return {}; // a restore is running now: the record is its own
  TRestoreJournal journal;
  if (!ReadRestoreJournal(ServerPath, journal))
    return QStringLiteral("Знайдено запис перерваного відновлення бази даних %1, але прочитати "
                          "його не вдалося; файли бази даних не змінювались. Перевірте, чи "
                          "працює база даних, і за потреби відновіть її з резервної копії.")
        .arg(path);
  try {
    return recoverFromJournal(ServerPath, journal);
  } catch (const EFileError &e) {
    // The record could not be written: nothing was renamed after the last record that was.
    return cutText(journal, whileReplacing()) + crlf + e.Message();
  }
}

void RecoverInterruptedRestoreAtStart() {
  TRegistry registry(HKEY::HKEY_LOCAL_MACHINE);
  if (!registry.OpenKeyReadOnly(QStringLiteral("\\") + GetInstalledServerKey()) ||
      !registry.ValueExists(QStringLiteral("PATH")))
    return; // no server installed: nothing of it to recover
  const QString text =
      RecoverInterruptedRestore(registry.ReadString(QStringLiteral("PATH")).trimmed());
  if (!text.isEmpty())
    MessageDlgEx(text, mdtWarning, MsgButtons({mbkOk}));
}
