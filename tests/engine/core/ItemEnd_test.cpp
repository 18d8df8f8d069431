// How far a failure of an item reaches, and which of two item ends a folder keeps.
#include "engine/core/ItemEnd.h"

#include "doa/OracleError.h"
#include "platform/Exceptions.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// ItemEndOf maps a caught exception and the scope it was caught in to an item end. A lost
// connection ends the run in either scope. Any other failure inside an item fails only that item.
// Any failure that left an executor ends the run.
TEST(ItemEnd, AnExceptionReachesAsFarAsItsScopeUnlessTheConnectionIsGone) {
  using TKind = TItemEnd::TKind;
  struct Case {
    const char *what;
    std::function<void()> raise;
    TFailureScope scope;
    TKind kind;
    bool connectionLost;
    const char *reason;
  };
  // For an EOracleError the expected Reason is its ORA code, then a colon and its text; for other
  // exceptions it is their message alone.
  const auto lost = [] { throw EOracleError(oraConnectionLost, QStringLiteral("server closed")); };
  const auto missing = [] { throw EOracleError(oraTableNotExists, QStringLiteral("no table")); };
  const Case cases[] = {
      {"a lost connection inside an item ends the run", lost, TFailureScope::Item, TKind::RunEnds,
       true, "ORA-03113: server closed"},
      {"a lost connection that left an executor ends the run", lost, TFailureScope::Run,
       TKind::RunEnds, true, "ORA-03113: server closed"},
      {"a refused statement inside an item fails the item", missing, TFailureScope::Item,
       TKind::Failed, false, "ORA-00942: no table"},
      {"a refused statement that left an executor ends the run", missing, TFailureScope::Run,
       TKind::RunEnds, false, "ORA-00942: no table"},
      {"a damaged archive inside an item fails the item",
       [] { throw Exception(QStringLiteral("Не вдалося відкрити архів")); }, TFailureScope::Item,
       TKind::Failed, false, "Не вдалося відкрити архів"},
      {"a foreign exception that left an executor ends the run with its text",
       [] { throw std::runtime_error("out of memory"); }, TFailureScope::Run, TKind::RunEnds, false,
       "out of memory"},
  };
  // Each case really throws and is caught as std::exception, so ItemEndOf sees exceptions of the
  // project's own types and a standard one through the same base.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.raise();
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::exception &e) {
      const TItemEnd end = ItemEndOf(e, c.scope);
      EXPECT_EQ(end.Kind, c.kind);
      EXPECT_EQ(end.ConnectionLost, c.connectionLost);
      EXPECT_EQ(end.Reason, QString::fromUtf8(c.reason));
    }
  }
}

// Add merges a later end into the one held. RunEnds outranks Failed, which outranks Done. Between
// two ends of the same rank, the first one's reason stays.
TEST(ItemEnd, TheWorseEndStaysAndOfTwoAlikeTheEarlier) {
  const TItemEnd done = TItemEnd::Done();
  const TItemEnd first = TItemEnd::Failed(QStringLiteral("first"));
  const TItemEnd second = TItemEnd::Failed(QStringLiteral("second"));
  const TItemEnd ends = TItemEnd::RunEnds(QStringLiteral("gone"), true);
  struct Case {
    const char *what;
    TItemEnd into, added;
    const char *reason;
    TItemEnd::TKind kind;
  };
  const Case cases[] = {
      {"a failure after done", done, first, "first", TItemEnd::TKind::Failed},
      {"done after a failure", first, done, "first", TItemEnd::TKind::Failed},
      {"a second failure", first, second, "first", TItemEnd::TKind::Failed},
      {"the run's end after a failure", first, ends, "gone", TItemEnd::TKind::RunEnds},
      {"a failure after the run's end", ends, second, "gone", TItemEnd::TKind::RunEnds},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TItemEnd end = c.into;
    end.Add(c.added);
    EXPECT_EQ(end.Kind, c.kind);
    EXPECT_EQ(end.Reason, QString::fromUtf8(c.reason));
    // ConnectionLost follows whichever end is kept. Only the RunEnds end here was made with true,
    // so the flag is true exactly when that end wins.
    EXPECT_EQ(end.ConnectionLost, c.kind == TItemEnd::TKind::RunEnds);
  }
}

} // namespace
