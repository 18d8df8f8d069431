/*
 * Builds the grid-command popup menu from a fixed table and sends its clicks to slots of one
 * shared object. CreatePopup gives the grid a menu when it has none, tags that menu with the grid,
 * and appends an action for each table row not yet in it. A click on a non-separator action stores
 * the action in the shared object's FSender, calls the slot named in the table, then clears
 * FSender. Each slot passes FSender to a static handler, which finds the grid through
 * GridOfSender. On its first call, CreatePopup asserts that every handler name in the table has a
 * slot.
 */
#include "shared/class/cGridCommanderPopup.h"

#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "shared/form/fExportGrid.h"
#include "shared/form/fSettingGrid.h"
#include "shared/lib/libDialogs.h"

#include <QMenu>
#include <QMetaMethod>

// Rows appear in the menu in this order; a separator row has the caption "-" and an empty handler
// name, so it gets no connection.
const std::array<TPopupMenuItemInfo, 6> cnstGridCommandPopupItems = {{
    {QStringLiteral("miDbGridExport"), QStringLiteral("Експортувати таблицю в файл..."), 22,
     QStringLiteral("nGrExportGridOnClick"), goExport},
    {QStringLiteral("miExportSeparator"), QStringLiteral("-"), -1, QString(), goExport},
    {QStringLiteral("miDbGridSettings"), QStringLiteral("Налаштування таблиці..."), 18,
     QStringLiteral("nGrSetingsOnClick"), goLayout},
    {QStringLiteral("miDbGridSave"), QStringLiteral("Зберегти налаштування таблиці"), 3,
     QStringLiteral("nGrSaveOnClick"), goLayout},
    {QStringLiteral("miSeparator"), QStringLiteral("-"), -1, QString(), goLayout},
    {QStringLiteral("miDbGridRestoreDefault"),
     QStringLiteral("Відновити налаштування за замовчуванням"), 4,
     QStringLiteral("nGrRestoreDefaultOnClick"), goRestoreDefault},
}};

// A function-local static, created on the first call and shared by every menu's actions, so
// FSender is state that all menus share.
TGridCommanderPopup &TGridCommanderPopup::Instance() {
  static TGridCommanderPopup popup;
  return popup;
}

QStringList TGridCommanderPopup::MissingHandlers() {
  QStringList missing;
  const QMetaObject &meta = TGridCommanderPopup::staticMetaObject;
  // A slot is looked up as its name plus "()", because the slots take no arguments; for example
  // "nGrSaveOnClick" becomes "nGrSaveOnClick()". Rows with an empty handler name are skipped.
  for (const TPopupMenuItemInfo &item : cnstGridCommandPopupItems)
    if (!item.OnClickName.isEmpty() &&
        meta.indexOfSlot(QMetaObject::normalizedSignature(
                             (item.OnClickName + QStringLiteral("()")).toLatin1().constData())
                             .constData()) < 0)
      missing.append(QStringLiteral("\"%1 (%2)\"").arg(item.Name, item.Caption));
  return missing;
}

namespace {
// The table and the handlers must agree before any menu is built.
void checkTable() {
  const QStringList missing = TGridCommanderPopup::MissingHandlers();
  TOVEK_ASSERT(missing.isEmpty(),
               QStringLiteral("Проверка на соответствие масива cnstGridCommandPopupItems и класса "
                              "TGridCommanderPopup\r\nпрошла неуспешно. Для следующих п.м. не "
                              "найдены обработчики:") +
                   QStringLiteral("\r\n") + missing.join(QStringLiteral("\r\n")));
}
} // namespace

void TGridCommanderPopup::CreatePopup(TDBGridEh *Grid) {
  // The static initializer runs checkTable only once, on the first call, before any slot index is
  // looked up for a connection.
  static const bool checked = (checkTable(), true);
  (void)checked;
  // An existing menu of the grid is reused, so the commands are added after the form's own items.
  QMenu *menu = Grid->PopupMenu();
  if (!menu) {
    QObject *owner = Grid->Owner();
    // The new menu's parent is the grid's owner when that owner is a widget; otherwise the menu's
    // parent is the grid.
    menu = new QMenu(qobject_cast<QWidget *>(owner) ? static_cast<QWidget *>(owner) : Grid);
    menu->setObjectName(Grid->objectName() + QStringLiteral("Popup"));
    Grid->SetPopupMenu(menu);
  }
  // The popup's owner is the grid it was made for, whatever menu it is.
  menu->setProperty("PopupComponent", QVariant::fromValue<QObject *>(Grid));
  for (const TPopupMenuItemInfo &item : cnstGridCommandPopupItems) {
    // Items are matched by object name, so a repeated call on the same grid adds no duplicates.
    if (menu->findChild<QAction *>(item.Name))
      continue;
    // A separator's "-" caption only says what it is; drawn as text it would show a dash.
    const bool separator = item.Caption == QStringLiteral("-");
    auto *action = new QAction(separator ? QString() : item.Caption, menu);
    action->setObjectName(item.Name);
    action->setSeparator(separator);
    action->setProperty("ImageIndex", item.ImageIndex);
    if (!item.OnClickName.isEmpty()) {
      const QByteArray slot = (item.OnClickName + QStringLiteral("()")).toLatin1();
      const int index = TGridCommanderPopup::staticMetaObject.indexOfSlot(slot.constData());
      const QMetaMethod method = TGridCommanderPopup::staticMetaObject.method(index);
      // The action is the connection's context object, so the connection ends when the action is
      // destroyed. The slot runs directly, which means FSender holds the action for exactly the
      // length of the handler.
      QObject::connect(action, &QAction::triggered, action, [action, method]() {
        // The handler learns its menu item as the sender of a click.
        Instance().FSender = action;
        method.invoke(&Instance(), Qt::DirectConnection);
        Instance().FSender = nullptr;
      });
    }
    menu->addAction(action);
  }
}

TDBGridEh *TGridCommanderPopup::GridOfSender(QObject *Sender) {
  auto *action = qobject_cast<QAction *>(Sender);
  // The chain runs from the action to its parent menu, then to the menu's PopupComponent property,
  // then to the grid. An action that is not a child of a tagged menu gives null and fails the
  // assertion.
  auto *menu = action ? qobject_cast<QMenu *>(action->parent()) : nullptr;
  auto *grid = menu ? dynamic_cast<TDBGridEh *>(menu->property("PopupComponent").value<QObject *>())
                    : nullptr;
  TOVEK_ASSERT(grid, QStringLiteral("Неправильний виклик події з меню"));
  return grid;
}

void TGridCommanderPopup::nGrExportGridOnClick() { ExportGridClick(FSender); }
void TGridCommanderPopup::nGrSetingsOnClick() { SettingsClick(FSender); }
void TGridCommanderPopup::nGrSaveOnClick() { SaveClick(FSender); }
void TGridCommanderPopup::nGrRestoreDefaultOnClick() { RestoreDefaultClick(FSender); }

void TGridCommanderPopup::ExportGridClick(QObject *Sender) { ExportGrid(GridOfSender(Sender)); }

void TGridCommanderPopup::SettingsClick(QObject *Sender) {
  TfrmSettingGrid::Execute(GridOfSender(Sender));
}

void TGridCommanderPopup::SaveClick(QObject *Sender) {
  TDBGridEh *grid = GridOfSender(Sender);
  // This program has no main form: the grid's own window stands in for it.
  TGridCommander *commander = TGridCommanderUtils::GetGridCommander(grid);
  // When no commander is found, nothing is saved and no message is shown.
  if (!commander)
    return;
  // The confirmation appears only when WithSettingsStore returns true.
  if (WithSettingsStore([&]() { commander->SaveGrid(goLayout, grid); }))
    MessageDlgEx(QStringLiteral("Параметри збережено"), mdtInformation, MsgButtons({mbkOk}));
}

void TGridCommanderPopup::RestoreDefaultClick(QObject *Sender) {
  TDBGridEh *grid = GridOfSender(Sender);
  // Cancel returns before the registry is touched.
  if (MessageDlgEx(QStringLiteral("Розмір, положення та видимість колонок буде встановлена за "
                                  "замовченням, ви дійсно бажаєте це зробити?"),
                   mdtInformation, MsgButtons({mbkOk, mbkCancel})) == mrCancel)
    return;
  TGridCommander *commander = TGridCommanderUtils::GetGridCommander(grid);
  if (!commander)
    return;
  // The commander's own key of the grid: the same one the settings were stored under, with or
  // without a preference object.
  TRegistry reg(HKEY::HKEY_CURRENT_USER);
  const QString key = commander->GridKey(grid);
  // A missing key deletes nothing, and the message still appears. The open grid keeps its current
  // layout until the form is opened again.
  if (reg.KeyExists(key))
    reg.DeleteKey(key);
  MessageDlgEx(
      QStringLiteral(
          "Налаштування за замовчуванням набудуть чинності при наступному відкритті форми."),
      mdtInformation, MsgButtons({mbkOk}));
}
