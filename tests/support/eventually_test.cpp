#include "tests/support/eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

TEST(EventuallyTest, AnswersWhetherTheConditionCameToHold) {
  struct Case {
    const char* name;
    int true_from_call;  // the first call that answers true; 0: never
    bool want;
  };
  const Case cases[] = {
      {"holds at once", 1, true},
      {"holds after a few pauses", 4, true},
      {"never holds", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    auto holds = [&] { return ++calls >= c.true_from_call && c.true_from_call != 0; };
    const bool got = Eventually(holds, c.true_from_call == 0 ? 50ms : 10s, 1ms);
    EXPECT_EQ(got, c.want);
    if (c.want) {
      EXPECT_EQ(calls, c.true_from_call);  // no question after the first true answer
    } else {
      EXPECT_GE(calls, 2);  // asked during the wait and once more at its end
    }
  }
}

TEST(EventuallyTest, SeesWhatAnotherThreadDoes) {
  std::atomic<bool> done{false};
  std::jthread worker([&] { done = true; });
  EXPECT_TRUE(Eventually([&] { return done.load(); }));
}

}  // namespace
}  // namespace testsupport
