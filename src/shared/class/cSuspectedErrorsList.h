// Lists of "suspected" integrity constraints: a constraint name, the Oracle error it goes with
// and whether it may be deferred while updates are applied; the lists stream themselves as a
// list of texts ("SuspectedItems") with their owner.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

enum TSuspectedItemType { sitSingle = 0, sitDouble = 1 };
// ORA-02291 (parent key missing) or ORA-02292 (child record found); double items only.
enum TConstraintType { ctUnknown = 0, ctIU = 1, ctDU = 2 };

class TSuspectedItem {
public:
  TSuspectedItem() = default;
  // The constraint type is taken only for a double item.
  TSuspectedItem(TSuspectedItemType ItemType, bool Deferrable, TConstraintType ConstraintType,
                 const QString &Name);

  TSuspectedItemType ItemType = sitSingle;
  TConstraintType ConstraintType = ctUnknown;
  bool Deferrable = false;
  QString Name;

  // "sitSingle" / "sitDouble"; any other text fails an assertion.
  void SetItemType(const QString &Text);
  // Double items only: "ctIU = 2291" / "ctDU = 2292"; any other text fails an assertion.
  void SetConstraintType(const QString &Text);
  static QString ItemTypeText(TSuspectedItemType Type);
  static QString ConstraintTypeText(TConstraintType Type);
};

// "'name'" or "'name':'constraint type'", followed by ":Deferrable" for a deferrable item.
QString ItemKey(const TSuspectedItem &Item);

// Entries keyed by ItemKey. The list owns the items that Add gives it while Delete and Clear
// free them; destroying the list frees only its entries, because an entry may be borrowed
// from another list.
class TCustomSuspectedList {
public:
  TCustomSuspectedList() = default;
  virtual ~TCustomSuspectedList() = default;
  TCustomSuspectedList(const TCustomSuspectedList &) = delete;
  TCustomSuspectedList &operator=(const TCustomSuspectedList &) = delete;

  int Add(TSuspectedItem *Item);
  int Count() const { return int(FItems.size()); }
  TSuspectedItem *Items(int Index) const { return FItems[Index]; }
  QString Keys(int Index) const { return FKeys[Index]; }
  void Delete(int Index);
  void Clear();
  // The destination is cleared and gets a copy of every item, in order.
  void AssignTo(TCustomSuspectedList &Destination) const;

  // The property "SuspectedItems" is written only when the list holds an item.
  bool HasSuspectedItems() const { return Count() > 0; }
  // For each item: its type text, name, constraint-type text and, when deferrable, "Deferrable".
  QStringList WriteSuspectedItems() const;
  // Reads what WriteSuspectedItems wrote, appending the items to the list.
  void ReadSuspectedItems(const QStringList &Texts);

private:
  QStringList FKeys;
  QList<TSuspectedItem *> FItems;
};

class TSuspectedList : public TCustomSuspectedList {};
