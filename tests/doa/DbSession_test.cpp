// The session helpers of the database tests without the test cluster: a test that forgot to
// require the database is skipped with the reason, and stops at the helper instead of running
// on without a session.
#include "DbSession.h"
#include "ScopedEnv.h"

#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

struct THelperCase {
  const char *Name;
  std::function<void()> Open;
};

TEST(DbSessionHelpers, WithoutTheClusterTheTestIsSkippedAndStops) {
  // The cluster's folder is what tells the helpers that it is there.
  ScopedEnv host("TOVEK_TEST_PGHOST", std::nullopt);
  const THelperCase cases[] = {{"owner session", [] { OpenTestSession(); }},
                               {"superuser session", [] { OpenTestSession(true); }},
                               {"owner logon of a session", [] {
                                  TOracleSession session;
                                  LogOnAsOwner(session);
                                }}};
  for (const THelperCase &c : cases) {
    ::testing::TestPartResultArray results;
    bool ranOn = false;
    bool stopped = false;
    {
      // Collects what the helper reports instead of letting it skip this test.
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      try {
        c.Open();
        ranOn = true;
      } catch (const ::testing::AssertionException &) {
        stopped = true;
      }
    }
    EXPECT_FALSE(ranOn) << c.Name;
    EXPECT_TRUE(stopped) << c.Name;
    ASSERT_EQ(results.size(), 1) << c.Name;
    EXPECT_TRUE(results.GetTestPartResult(0).skipped()) << c.Name;
    EXPECT_STREQ(results.GetTestPartResult(0).message(),
                 "no test database: run through ctest, which starts the pgcluster fixture")
        << c.Name;
  }
}

} // namespace
