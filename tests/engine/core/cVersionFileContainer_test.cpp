// Groups of one version folder: priorities from the checker, the walk in key order, items in
// name order, duplicate names and groups that share a priority.
#include "engine/core/cVersionFileContainer.h"

#include "platform/Exceptions.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// Folders not listed in Priorities get priority 0. Every folder asked about is appended to Asked,
// so a test can count the questions.
class TFixedPriorities : public IPriorityChecker {
public:
  QMap<QString, int> Priorities;
  QStringList Asked;
  int32_t GetPriority(const QString &FolderName) override {
    Asked << FolderName;
    return Priorities.value(FolderName, 0);
  }
  int32_t GetFolderLevel() override { return 1; }
  bool IsServiceScript(const QString &) override { return false; }
  void GetCurrentVersion(QString &Version) override { Version = QStringLiteral("1.0.0.0"); }
};

// Walks the container and returns "GROUP:ITEM#index" in run order.
QStringList walk(TcVersionFileContainer &container) {
  QStringList order;
  auto iterator = container.GetIterator();
  QString group, key;
  const TItemList *items = nullptr;
  // First fills in the first group, its items and its key. Next takes the current key and writes
  // the following group, key and items, returning false after the last key. The separate locals
  // keep group and key unchanged until Next succeeds.
  iterator->First(group, items, key);
  for (;;) {
    for (const TItemEntry &item : *items)
      order << QStringLiteral("%1:%2#%3").arg(group, item.Name).arg(item.Index);
    QString nextGroup, nextKey;
    if (!iterator->Next(key, nextGroup, nextKey, items))
      break;
    group = nextGroup;
    key = nextKey;
  }
  return order;
}

// Keys are compared as strings, so priorities are left-padded to seven digits to sort in number
// order. Wider numbers keep all their digits, as 123456789 shows.
TEST(PriorityKey, PadsToSevenCharacters) {
  EXPECT_EQ(PriorityKey(5), QStringLiteral("0000005"));
  EXPECT_EQ(PriorityKey(120), QStringLiteral("0000120"));
  EXPECT_EQ(PriorityKey(123456789), QStringLiteral("123456789"));
}

TEST(VersionFileContainer, WalksGroupsByPriorityAndItemsByName) {
  struct Case {
    const char *what;
    QMap<QString, int> priorities;
    QList<QPair<QString, int>> files;
    QStringList order;
  };
  // A file with no backslash goes to the folder's own group, and "SUB\\x" goes to group SUB. Items
  // sort by name and keep the index they were added with. Groups run by rising priority, so in the
  // last case C (3) runs first, then B and A, which share 7, in order of first appearance.
  const Case cases[] = {
      {"one group in name order",
       {},
       {{"100_B.SQL", 0}, {"020_A.SQL", 1}, {"PCK_X.PCK", 2}},
       {"UPD1.1.1.0.0:020_A.SQL#1", "UPD1.1.1.0.0:100_B.SQL#0", "UPD1.1.1.0.0:PCK_X.PCK#2"}},
      {"sub-folder with the lower priority first",
       {{"UPD1.1.1.0.0", 20}, {"SUB", 10}},
       {{"020_B.SQL", 0}, {"SUB\\010_A.SQL", 1}},
       {"SUB:010_A.SQL#1", "UPD1.1.1.0.0:020_B.SQL#0"}},
      {"folder's own group first when it has the lower priority",
       {{"UPD1.1.1.0.0", 5}, {"SUB", 120}},
       {{"SUB\\010_A.SQL", 0}, {"020_B.SQL", 1}},
       {"UPD1.1.1.0.0:020_B.SQL#1", "SUB:010_A.SQL#0"}},
      {"groups sharing a priority run in order of first appearance",
       {{"B", 7}, {"A", 7}, {"C", 3}},
       {{"B\\2.SQL", 0}, {"A\\1.SQL", 1}, {"C\\3.SQL", 2}, {"B\\1.SQL", 3}},
       {"C:3.SQL#2", "B:1.SQL#3", "B:2.SQL#0", "A:1.SQL#1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TFixedPriorities checker;
    checker.Priorities = c.priorities;
    TcVersionFileContainer container(&checker);
    // The name is given in mixed case but the walk shows the group as "UPD1.1.1.0.0", so the
    // folder's group name is upper-cased.
    container.SetName(QStringLiteral("Upd1.1.1.0.0"));
    for (const auto &file : c.files)
      container.AddFile(file.first, file.second);
    EXPECT_EQ(walk(container), c.order);
  }
}

TEST(VersionFileContainer, AsksThePriorityOfEachGroupOnce) {
  TFixedPriorities checker;
  TcVersionFileContainer container(&checker);
  container.SetName(QStringLiteral("UPD1.1.1.0.0"));
  container.AddFile(QStringLiteral("020_B.SQL"), 0);
  container.AddFile(QStringLiteral("SUB\\010_A.SQL"), 1);
  container.AddFile(QStringLiteral("SUB\\011_A.SQL"), 2);
  // SUB is asked only once though it gets two files, and groups are asked in the order they first
  // appear.
  EXPECT_EQ(checker.Asked, (QStringList{"UPD1.1.1.0.0", "SUB"}));
}

TEST(VersionFileContainer, RefusesDuplicatesEmptyNamesAndAnEmptyWalk) {
  TFixedPriorities checker;
  TcVersionFileContainer container(&checker);
  container.SetName(QStringLiteral("UPD1.1.1.0.0"));
  container.AddFile(QStringLiteral("010_A.SQL"), 0);
  try {
    // The duplicate check ignores case: "010_a.sql" clashes with "010_A.SQL" in the same group,
    // and the message must begin with the fixed text followed by CR LF.
    container.AddFile(QStringLiteral("010_a.sql"), 1);
    FAIL() << "duplicate accepted";
  } catch (const EAssertionFailed &e) {
    EXPECT_TRUE(e.Message().startsWith(
        QStringLiteral("в патче присутствуют два файла с одинаковым названием!\r\n")))
        << e.what();
  }
  // The same name in another group is another item.
  EXPECT_NO_THROW(container.AddFile(QStringLiteral("SUB\\010_A.SQL"), 2));
  // An empty name is refused, and so is a folder part with no file name after it.
  EXPECT_THROW(container.AddFile(QString(), 3), EAssertionFailed);
  EXPECT_THROW(container.AddFile(QStringLiteral("SUB\\"), 3), EAssertionFailed);

  TcVersionFileContainer empty(&checker);
  QString group, key;
  const TItemList *items = nullptr;
  // A container with no files has nothing to start at, so First throws.
  EXPECT_THROW(empty.GetIterator()->First(group, items, key), EAssertionFailed);
}

TEST(VersionFileContainer, NextAfterTheLastKeyLeavesItsArgumentsAlone) {
  TFixedPriorities checker;
  TcVersionFileContainer container(&checker);
  container.SetName(QStringLiteral("UPD1.1.1.0.0"));
  container.AddFile(QStringLiteral("010_A.SQL"), 0);
  auto iterator = container.GetIterator();
  // GetIterator hands back the same object on every call.
  EXPECT_EQ(iterator, container.GetIterator());
  QString group, key;
  const TItemList *items = nullptr;
  iterator->First(group, items, key);
  QString outGroup = QStringLiteral("g"), outKey = QStringLiteral("k");
  const TItemList *outItems = items;
  // Past the last key, Next returns false and leaves all three out arguments as they were.
  EXPECT_FALSE(iterator->Next(key, outGroup, outKey, outItems));
  EXPECT_EQ(outGroup, QStringLiteral("g"));
  EXPECT_EQ(outKey, QStringLiteral("k"));
  EXPECT_EQ(outItems, items);
  // A key that the container does not hold throws.
  EXPECT_THROW(iterator->Next(QStringLiteral("9999999"), outGroup, outKey, outItems),
               EAssertionFailed);
}

} // namespace
