/*
 * Checks that ScopeExit runs its clean-up exactly once whether the scope ends by return or by
 * exception, with clean-ups running in reverse order of construction.
 */
#include "tools/runtime/scope_exit.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace rt {
namespace {

TEST(ScopeExitTest, RunsOnceOnEveryWayOutInReverseOrder) {
  struct Case {
    const char* name;
    bool throws;
  };
  for (const Case c : {Case{"return", false}, Case{"exception", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ran;
    auto body = [&] {
      ScopeExit first([&] { ran.push_back("first"); });
      ScopeExit second([&] { ran.push_back("second"); });
      if (c.throws) throw std::runtime_error("out");
      ran.push_back("body");
    };
    if (c.throws) {
      EXPECT_THROW(body(), std::runtime_error);
    } else {
      body();
    }
    // Destructors run in reverse order, so second precedes first; on a normal return body was
    // recorded before either.
    std::vector<std::string> want = {"second", "first"};
    if (!c.throws) want.insert(want.begin(), "body");
    EXPECT_EQ(ran, want);
  }
}

}  // namespace
}  // namespace rt
