/*
 * Keeps constraint items in a list that owns them, alongside a parallel list of their keys at the
 * same indexes. It also turns the items into a flat list of texts and back. Each item writes its
 * type text, name and constraint-type text, followed by a separate "Deferrable" text when
 * deferrable. Because that mark comes after its item, reading holds each item back until the next
 * one begins.
 */
#include "shared/class/cSuspectedErrorsList.h"

#include "platform/Exceptions.h"

#include <memory>

namespace {
const QString kDeferrable = QStringLiteral("Deferrable");
}

TSuspectedItem::TSuspectedItem(TSuspectedItemType ItemType, bool Deferrable,
                               TConstraintType ConstraintType, const QString &Name)
    : ItemType(ItemType), ConstraintType(ItemType == sitDouble ? ConstraintType : ctUnknown),
      Deferrable(Deferrable), Name(Name) {}

QString TSuspectedItem::ItemTypeText(TSuspectedItemType Type) {
  return Type == sitDouble ? QStringLiteral("sitDouble") : QStringLiteral("sitSingle");
}

QString TSuspectedItem::ConstraintTypeText(TConstraintType Type) {
  switch (Type) {
  case ctIU:
    return QStringLiteral("ctIU = 2291");
  case ctDU:
    return QStringLiteral("ctDU = 2292");
  default:
    return QStringLiteral("ctUnknown");
  }
}

void TSuspectedItem::SetItemType(const QString &Text) {
  if (Text == QLatin1String("sitSingle"))
    ItemType = sitSingle;
  else if (Text == QLatin1String("sitDouble"))
    ItemType = sitDouble;
  else
    TOVEK_ASSERT(false, QStringLiteral("TSuspectedItem.SetType"));
}

void TSuspectedItem::SetConstraintType(const QString &Text) {
  // A single item ignores the text, so reading the "ctUnknown" written for it does not fail an
  // assertion.
  if (ItemType != sitDouble)
    return;
  if (Text == ConstraintTypeText(ctIU))
    ConstraintType = ctIU;
  else if (Text == ConstraintTypeText(ctDU))
    ConstraintType = ctDU;
  else
    TOVEK_ASSERT(false, QStringLiteral("TSuspectedItem.SetType"));
}

QString ItemKey(const TSuspectedItem &Item) {
  // Example: a deferrable double item FK_A with ctIU gives 'FK_A':'ctIU = 2291':Deferrable.
  QString key = Item.ItemType == sitSingle
                    ? QStringLiteral("'%1'").arg(Item.Name)
                    : QStringLiteral("'%1':'%2'")
                          .arg(Item.Name, TSuspectedItem::ConstraintTypeText(Item.ConstraintType));
  if (Item.Deferrable)
    key += QStringLiteral(":Deferrable");
  return key;
}

int TCustomSuspectedList::Add(TSuspectedItem *Item) {
  // The key is made now; later changes to the item do not update it.
  FKeys << ItemKey(*Item);
  FItems << Item;
  return int(FItems.size()) - 1;
}

void TCustomSuspectedList::Delete(int Index) {
  delete FItems[Index];
  FItems.removeAt(Index);
  FKeys.removeAt(Index);
}

void TCustomSuspectedList::Clear() {
  // Runs from the end, so each Delete leaves the lower indexes in place.
  for (int i = Count() - 1; i >= 0; --i)
    Delete(i);
}

void TCustomSuspectedList::AssignTo(TCustomSuspectedList &Destination) const {
  // Without this check, Clear would free the items before they could be copied.
  if (&Destination == this)
    return;
  Destination.Clear();
  for (const TSuspectedItem *item : FItems)
    Destination.Add(
        new TSuspectedItem(item->ItemType, item->Deferrable, item->ConstraintType, item->Name));
}

QStringList TCustomSuspectedList::WriteSuspectedItems() const {
  QStringList texts;
  for (const TSuspectedItem *item : FItems) {
    texts << TSuspectedItem::ItemTypeText(item->ItemType) << item->Name
          << TSuspectedItem::ConstraintTypeText(item->ConstraintType);
    if (item->Deferrable)
      texts << kDeferrable;
  }
  return texts;
}

void TCustomSuspectedList::ReadSuspectedItems(const QStringList &Texts) {
  // An item joins the list only once a "Deferrable" after it has been seen.
  std::unique_ptr<TSuspectedItem> last;
  int i = 0;
  const auto next = [&]() { return i < Texts.size() ? Texts[i++] : QString(); };
  // Example: sitSingle, A, ctUnknown, Deferrable, sitDouble, B, ctDU = 2292 gives a deferrable
  // single item A and a double item B with ctDU.
  while (i < Texts.size()) {
    QString text = next();
    if (text == kDeferrable) {
      if (last)
        last->Deferrable = true;
      // A "Deferrable" at the very end stops the reading; the item it marked is still added below.
      if (i >= Texts.size())
        break;
      text = next();
    }
    auto item = std::make_unique<TSuspectedItem>();
    item->SetItemType(text);
    item->Name = next();
    item->SetConstraintType(next());
    if (last)
      Add(last.release());
    last = std::move(item);
  }
  if (last)
    Add(last.release());
}
