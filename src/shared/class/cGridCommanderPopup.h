// The popup menu of grid commands that the grid commander adds to every grid it handles:
// export to a file, column settings, save the settings, restore the default settings.
#pragma once

#include "shared/class/cGridCommander.h"

#include <QObject>
#include <array>

class QAction;

struct TPopupMenuItemInfo {
  QString Name;
  QString Caption;
  int ImageIndex;
  QString OnClickName; // a handler of TGridCommanderPopup; empty for a separator
  TGridOption Option;
};

extern const std::array<TPopupMenuItemInfo, 6> cnstGridCommandPopupItems;

// The handlers are slots of one shared object, looked up by name as the table gives them.
class TGridCommanderPopup : public QObject {
  Q_OBJECT

public:
  static TGridCommanderPopup &Instance();
  // Gives the grid a popup menu when it has none and appends the missing items.
  static void CreatePopup(TDBGridEh *Grid);
  // The grid of a menu item's menu (the assertion "Неправильний виклик події з меню" else).
  static TDBGridEh *GridOfSender(QObject *Sender);
  // The handler names of the table that have no slot here (empty when all are present).
  static QStringList MissingHandlers();

public Q_SLOTS:
  void nGrExportGridOnClick();
  void nGrSetingsOnClick();
  void nGrSaveOnClick();
  void nGrRestoreDefaultOnClick();

public:
  // The handlers with an explicit sender (what a click passes).
  static void ExportGridClick(QObject *Sender);
  static void SettingsClick(QObject *Sender);
  static void SaveClick(QObject *Sender);
  static void RestoreDefaultClick(QObject *Sender);

  QObject *FSender = nullptr; // the menu item of the click being handled
};
