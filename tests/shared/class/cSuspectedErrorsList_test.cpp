// Suspected-constraint lists: keys, copies, streaming as texts and reading back, deferrable
// items collected from a dictionary's description.
#include "shared/class/cDictDataSet.h"
#include "shared/lib/libDOA.h"

#include <gtest/gtest.h>

namespace {

// The key is the quoted name. A sitDouble item adds its quoted constraint text, and a deferrable
// item adds ":Deferrable". A sitSingle item leaves the constraint out even when one is given.
TEST(SuspectedItem, KeysNameTheConstraintItsErrorAndTheDeferrableMark) {
  const struct {
    TSuspectedItemType Type;
    bool Deferrable;
    TConstraintType Constraint;
    const char *Key;
  } cases[] = {{sitDouble, true, ctIU, "'FK_A':'ctIU = 2291':Deferrable"},
               {sitDouble, false, ctDU, "'FK_A':'ctDU = 2292'"},
               {sitSingle, true, ctDU, "'FK_A':Deferrable"},
               {sitSingle, false, ctIU, "'FK_A'"}};
  for (const auto &c : cases)
    EXPECT_EQ(ItemKey(TSuspectedItem(c.Type, c.Deferrable, c.Constraint, QStringLiteral("FK_A"))),
              QString::fromLatin1(c.Key));
}

// Items are written with a varying number of texts: type, name, constraint text, then "Deferrable"
// only when set. Here 4 + 3 + 3 gives the 10 texts.
TEST(SuspectedList, StreamsAndReadsBack) {
  TSuspectedList list;
  list.Add(new TSuspectedItem(sitDouble, true, ctIU, QStringLiteral("FK_A")));
  list.Add(new TSuspectedItem(sitSingle, false, ctUnknown, QStringLiteral("UK_B")));
  list.Add(new TSuspectedItem(sitDouble, false, ctDU, QStringLiteral("FK_C")));
  const QStringList texts = list.WriteSuspectedItems();
  EXPECT_EQ(texts, QStringList({"sitDouble", "FK_A", "ctIU = 2291", "Deferrable", "sitSingle",
                                "UK_B", "ctUnknown", "sitDouble", "FK_C", "ctDU = 2292"}));
  TSuspectedList read;
  read.ReadSuspectedItems(texts);
  ASSERT_EQ(read.Count(), 3);
  // Equal keys after the round trip show that type, name, constraint and the deferrable mark all
  // survive.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(read.Keys(i), list.Keys(i));
  TSuspectedList empty;
  // An empty list reports no items.
  EXPECT_FALSE(empty.HasSuspectedItems());
  EXPECT_TRUE(list.HasSuspectedItems());
  list.Clear();
  read.Clear();
}

// Three inputs are rejected: an unknown type, a sitDouble with ctUnknown, and a sitDouble whose
// constraint lacks the " = number" form that the writer produces.
TEST(SuspectedList, InvalidTextsFailAnAssertion) {
  const QStringList cases[] = {
      {"sitTriple", "X", "ctUnknown"}, {"sitDouble", "X", "ctUnknown"}, {"sitDouble", "X", "ctIU"}};
  for (const QStringList &texts : cases) {
    TSuspectedList list;
    EXPECT_THROW(list.ReadSuspectedItems(texts), EAssertionFailed)
        << texts.join(u' ').toStdString();
    list.Clear();
  }
  // A sitSingle item accepts any third text and stores ctUnknown.
  TSuspectedList single;
  single.ReadSuspectedItems({"sitSingle", "X", "anything"});
  ASSERT_EQ(single.Count(), 1);
  EXPECT_EQ(single.Items(0)->ConstraintType, ctUnknown);
  single.Clear();
}

TEST(DictionaryInfo, CopiesAndDeferrableItems) {
  TDictDataSet dataSet;
  TDictionaryInfoComponent &info = *dataSet.DictionaryInfo();
  // A fresh dictionary info uses integer IDs and has no deferrable items.
  EXPECT_EQ(info.IDType, idtInteger);
  EXPECT_FALSE(HasDeferrable(info));
  info.Name = QStringLiteral("Словник");
  info.TitleLines = 2;
  info.CheckSuspectedErrorsList.Add(new TSuspectedItem(sitSingle, true, ctUnknown, "CHECK_1"));
  info.ApplySuspectedErrorsList.Add(new TSuspectedItem(sitDouble, false, ctIU, "APPLY_1"));
  info.ApplySuspectedErrorsList.Add(new TSuspectedItem(sitDouble, true, ctDU, "APPLY_2"));
  EXPECT_TRUE(HasDeferrable(info));
  TSuspectedList borrowed;
  // CollectDeferrable takes only the deferrable items, the apply list first and then the check
  // list. APPLY_1 is not deferrable, so two items are collected.
  CollectDeferrable(info, borrowed);
  ASSERT_EQ(borrowed.Count(), 2);
  EXPECT_EQ(borrowed.Items(0)->Name, QStringLiteral("APPLY_2")) << "apply list first";
  EXPECT_EQ(borrowed.Items(1)->Name, QStringLiteral("CHECK_1"));

  TDictionaryInfoComponent copy;
  // AssignTo copies the plain fields and gives the copy new item objects with the same keys.
  info.AssignTo(copy);
  EXPECT_EQ(copy.Name, info.Name);
  EXPECT_EQ(copy.TitleLines, 2);
  ASSERT_EQ(copy.ApplySuspectedErrorsList.Count(), 2);
  EXPECT_NE(copy.ApplySuspectedErrorsList.Items(1), info.ApplySuspectedErrorsList.Items(1))
      << "the copy has its own items";
  EXPECT_EQ(copy.ApplySuspectedErrorsList.Keys(1), info.ApplySuspectedErrorsList.Keys(1));
}

TEST(LibDOA, TextChecks) {
  // The "ORA-" prefix must be upper case, and a bare "ORA" is too short.
  EXPECT_TRUE(IsOracleErrorText(QStringLiteral("ORA-02291: parent key")));
  EXPECT_FALSE(IsOracleErrorText(QStringLiteral("ora-02291")));
  EXPECT_FALSE(IsOracleErrorText(QStringLiteral("ORA")));
  // Any non-ASCII letter counts as a high character.
  EXPECT_TRUE(HasHighChars(QStringLiteral("Назва")));
  EXPECT_FALSE(HasHighChars(QStringLiteral("NAME_1")));
  EXPECT_FALSE(ApplyUpdatesDeferred({}, true)) << "no datasets, nothing done";
}

} // namespace
