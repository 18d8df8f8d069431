/*
 * Groups the archive entries of one version folder by sub-folder and keeps the groups' priority
 * keys in a sorted list for an ordered walk. AddFile makes a group on its first entry and inserts
 * that group's key. Items stay in arrival order until the iterator hands their group out. The
 * iterator reads the private lists directly and finds its place again from the key the caller
 * passes back.
 */
#include "engine/core/cVersionFileContainer.h"

#include "engine/core/TextCompare.h"
#include "platform/Exceptions.h"

#include <algorithm>

// 42 gives "0000042". Longer numbers are not cut, so 12345678 keeps all eight digits.
QString PriorityKey(int32_t Priority) {
  return QString::number(Priority).rightJustified(7, QLatin1Char('0'));
}

TcVersionFileContainer::TcVersionFileContainer(IPriorityChecker *Checker) : FChecker(Checker) {}

TcVersionFileContainer::~TcVersionFileContainer() = default;

void TcVersionFileContainer::SetName(const QString &Name) { FName = Name.toUpper(); }

void TcVersionFileContainer::AddFile(const QString &RelativeName, int EntryIndex) {
  TOVEK_ASSERT(!RelativeName.isEmpty(), QStringLiteral("AddFile: пусте ім'я елемента"));
  const int slash = RelativeName.lastIndexOf(QLatin1Char('\\'));
  QString directory = slash < 0 ? QString() : RelativeName.left(slash);
  const QString file = RelativeName.mid(slash + 1);
  // An entry without a backslash, or with one only in front ("\010_A.SQL"), joins the group named
  // after the folder itself. An unnamed folder then fails the assertion below.
  if (directory.isEmpty())
    directory = FName;
  TOVEK_ASSERT(!directory.isEmpty() && !file.isEmpty(),
               QStringLiteral("AddFile: пусте ім'я каталогу або файлу \"%1\"").arg(RelativeName));
  directory = directory.toUpper();

  int group = -1;
  // Group names are stored upper-case, so this exact match finds a sub-folder whatever case the
  // entry's path uses.
  for (int i = 0; i < FGroups.size(); ++i)
    if (FGroups.at(i).Name == directory)
      group = i;
  if (group < 0) {
    FGroups.append(TGroup{directory, {}});
    group = FGroups.size() - 1;
    const int32_t priority = FChecker ? FChecker->GetPriority(directory) : 0;
    QString key = PriorityKey(priority);
    // A further group with a priority already taken follows the earlier ones, in order of first
    // appearance: its key carries its sequence number after a "/", which sorts right after the
    // plain key and before the next priority.
    int same = 0;
    for (const TPriority &p : FPriorities)
      if (p.Key == key || p.Key.startsWith(key + QLatin1Char('/')))
        ++same;
    // A third group of priority 10 finds "0000010" and "0000010/0001" and gets "0000010/0002".
    if (same > 0)
      key += QLatin1Char('/') + QString::number(same).rightJustified(4, QLatin1Char('0'));
    auto at = std::upper_bound(
        FPriorities.begin(), FPriorities.end(), key,
        [](const QString &k, const TPriority &p) { return AnsiCompareText(k, p.Key) < 0; });
    FPriorities.insert(at, TPriority{key, group});
  }
  TOVEK_ASSERT(group >= 0, QStringLiteral("AddFile: група не знайдена"));
  TItemList &items = FGroups[group].Items;
  // "Sub\A.sql" and "SUB\a.SQL" land in one group with equal names and fail this check.
  for (const TItemEntry &item : items)
    TOVEK_CHECK_CONTENT(
        !AnsiSameText(item.Name, file),
        QStringLiteral("в патче присутствуют два файла с одинаковым названием!\r\nЕлемент "
                       "%1\\%2 трапляється в каталозі двічі (назви елементів порівнюються без "
                       "огляду на регістр літер).")
            .arg(FName, RelativeName));
  items.append(TItemEntry{file, EntryIndex});
}

std::shared_ptr<IPriorIterator> TcVersionFileContainer::GetIterator() {
  // All callers share one iterator, which keeps a raw pointer to this container.
  if (!FIterator)
    FIterator = std::make_shared<TcIPriorIterator>(this);
  return FIterator;
}

void TcVersionFileContainer::SortGroup(int Group) {
  TItemList &items = FGroups[Group].Items;
  std::stable_sort(items.begin(), items.end(), [](const TItemEntry &a, const TItemEntry &b) {
    return AnsiCompareText(a.Name, b.Name) < 0;
  });
}

TcIPriorIterator::TcIPriorIterator(TcVersionFileContainer *Container) : FContainer(Container) {}

void TcIPriorIterator::HandOut(int PriorityIndex, QString &GroupName, const TItemList *&Items,
                               QString &Key) {
  const auto &priority = FContainer->FPriorities.at(PriorityIndex);
  TOVEK_ASSERT(priority.Group >= 0, QStringLiteral("IPriorIterator: група не знайдена"));
  // Items are in name order only once their group has been handed out.
  FContainer->SortGroup(priority.Group);
  const auto &group = FContainer->FGroups.at(priority.Group);
  GroupName = group.Name;
  Items = &group.Items;
  Key = priority.Key;
}

void TcIPriorIterator::First(QString &GroupName, const TItemList *&Items, QString &Key) {
  TOVEK_ASSERT(!FContainer->FPriorities.isEmpty(),
               QStringLiteral("IPriorIterator.First: каталог \"%1\" не містить елементів")
                   .arg(FContainer->FName));
  HandOut(0, GroupName, Items, Key);
}

bool TcIPriorIterator::Next(const QString &CurrentKey, QString &GroupName, QString &Key,
                            const TItemList *&Items) {
  const auto &priorities = FContainer->FPriorities;
  int index = -1;
  for (int i = 0; i < priorities.size(); ++i)
    if (priorities.at(i).Key == CurrentKey)
      index = i;
  TOVEK_ASSERT(index >= 0,
               QStringLiteral("IPriorIterator.Next: невідомий ключ \"%1\"").arg(CurrentKey));
  // The last key answers false and leaves the out arguments untouched.
  if (index == priorities.size() - 1)
    return false;
  HandOut(index + 1, GroupName, Items, Key);
  return true;
}
