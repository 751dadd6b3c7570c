/*
 * Checks which routing keys each topic pattern matches, the order in which matched chains are
 * concatenated, how a router group records repeated routes, and how a delivery context runs a
 * chain, answers acknowledgements without a channel and decodes JSON. Handlers only record their
 * names in a thread-local list, and Ran routes a key and runs the resulting chain to collect them.
 */
#include "tools/rabbitmq/topic_router.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/rabbitmq/router.hpp"

#include <boost/json/value.hpp>

namespace rabbitmq {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Every handler notes its name here while a chain runs.
thread_local std::vector<std::string>* g_ran = nullptr;

// The name is captured by value, so the handler outlives its argument; with no list set it records
// nothing.
ControllerFunc Named(std::string name) {
  return [name](DeliveryContext&) {
    if (g_ran) g_ran->push_back(name);
  };
}

std::vector<std::string> Ran(const RouterEngine& engine, const std::string& key) {
  std::vector<std::string> ran;
  // The list is set before routing and cleared after the chain, so handlers run outside Ran record
  // nothing and g_ran is not left pointing at a finished local.
  g_ran = &ran;
  auto chain = engine.Route(key);
  amqp::Delivery d;
  d.routing_key = key;
  // No channel is given; only the chain and the routing key matter here.
  DeliveryContext dc(rt::Context::Background(), d, nullptr, chain, logging::NoopLogger());
  // Next runs the handlers in turn even when none of them calls Next, as the rejection test
  // further down shows.
  dc.Next();
  g_ran = nullptr;
  return ran;
}

struct MatchCase {
  const char* pattern;
  const char* key;
  bool matches;
};

TEST(TopicRouterEngine, PatternsMatchKeysWordByWordWithStarAndHash) {
  const MatchCase cases[] = {
      {"a.*", "a.b", true},    {"a.*", "a", false},        {"a.*", "a.b.c", false},
      {"a.#", "a", true},      {"a.#", "a.b", true},       {"a.#", "a.b.c", true},
      {"#", "x", true},        {"#", "x.y.z", true},       {"#", "", true},
      {"*.b", "x.b", true},    {"*.b", "x.c", false},      {"*.b", "b", false},
      {"*.b", "x.y.b", false}, {"a.b", "a.b", true},       {"a.b", "a.b.c", false},
      {"a.#.c", "a.c", true},  {"a.#.c", "a.x.y.c", true}, {"a.#.c", "a.x.y", false},
      {"", "", true},          {"", "a", false},
  };
  for (const auto& c : cases) {
    // A fresh engine per case keeps one case's binding from matching another case's key.
    TopicRouterEngine engine;
    engine.AddBinding(c.pattern, {Named(c.pattern)});
    // A match runs the single named handler once, so the count is 1 or 0; "#" matches the empty
    // key because Words gives one empty word for "#" to swallow.
    EXPECT_EQ(Ran(engine, c.key).size(), c.matches ? 1u : 0u) << "pattern " << c.pattern << " key " << c.key;
  }
}

TEST(TopicRouterEngine, EveryMatchingChainRunsTheStarChainBeforeTheExactOne) {
  TopicRouterEngine engine;
  engine.AddBinding("a.b", {Named("exact-1"), Named("exact-2")});
  engine.AddBinding("a.*", {Named("star")});
  engine.AddBinding("c.d", {Named("other")});
  // Search tries the "*" child before the exact "b" child, so the star chain comes first, and a
  // two-handler chain keeps its own order.
  EXPECT_THAT(Ran(engine, "a.b"), ElementsAre("star", "exact-1", "exact-2"));
  EXPECT_THAT(Ran(engine, "c.d"), ElementsAre("other"));
  EXPECT_THAT(engine.Route("x.y"), IsEmpty());
}

TEST(TopicRouterEngine, HashComesBeforeStarAndAPatternReachedTwiceRunsTwice) {
  TopicRouterEngine engine;
  engine.AddBinding("a.#", {Named("hash")});
  engine.AddBinding("a.*", {Named("star")});
  engine.AddBinding("a.b", {Named("exact")});
  // At node "a" the "#" child is searched first, then "*", then "b".
  EXPECT_THAT(Ran(engine, "a.b"), ElementsAre("hash", "star", "exact"));

  TopicRouterEngine twice;
  // With key "x" the first "#" can take "x" and the second nothing, or the first nothing and the
  // second "x": two paths, so the chain appears twice.
  twice.AddBinding("#.#", {Named("double")});
  // Two "#" in a row reach the chain along several paths, once per path.
  EXPECT_THAT(Ran(twice, "x"), ElementsAreArray(std::vector<std::string>(2, "double")));
}

TEST(RouterGroup, ASecondRouteWithTheSamePatternReplacesTheChainButAddsTheBindingAgain) {
  Router router;
  RouterGroup& group = router.Group({}, {}, {}, {});
  group.Route("a.b", {Named("first")}).Route("a.b", {Named("second")});
  // Bindings keeps one entry per Route call, while the engine keeps only the last chain given for
  // the pattern.
  EXPECT_THAT(group.Bindings(), ElementsAre("a.b", "a.b"));
  EXPECT_THAT(Ran(group.Engine(), "a.b"), ElementsAre("second"));
  EXPECT_EQ(group.Workers(), 1);
  EXPECT_EQ(router.Groups().size(), 1u);
}

TEST(DeliveryContext, WithoutAChannelARejectionIsRefusedTheChainGoesOnAndAckIsRefused) {
  std::vector<std::string> ran;
  std::vector<bool> answers;
  auto note = [&ran](std::string name) { return [&ran, name](DeliveryContext&) { ran.push_back(name); }; };
  std::vector<ControllerFunc> chain = {
      note("first"),
      [&](DeliveryContext& dc) {
        ran.push_back("rejecting");
        // Without a channel the rejection cannot be sent: refused, and the chain goes on.
        answers.push_back(dc.Nack(false, rt::Error::New("bad")));
      },
      note("last"),
  };
  DeliveryContext dc(rt::Context::Background(), amqp::Delivery{}, nullptr, chain, logging::NoopLogger());
  dc.Next();
  // "last" still runs after the refused rejection.
  EXPECT_THAT(ran, ElementsAre("first", "rejecting", "last"));
  EXPECT_THAT(answers, ElementsAre(false));
  EXPECT_FALSE(dc.Ack());  // "delivery not initialized"
}

TEST(DeliveryContext, AHandlerThatCallsNextRunsTheRestFirstAndTheChainRunsOnce) {
  std::vector<std::string> ran;
  std::vector<ControllerFunc> chain = {
      [&](DeliveryContext& dc) {
        ran.push_back("outer-before");
        // Next inside a handler runs the remaining handlers before returning, and the outer Next
        // that started the chain does not run them again.
        dc.Next();
        ran.push_back("outer-after");
      },
      [&](DeliveryContext&) { ran.push_back("inner"); },
  };
  DeliveryContext dc(rt::Context::Background(), amqp::Delivery{}, nullptr, chain, logging::NoopLogger());
  dc.Next();
  EXPECT_THAT(ran, ElementsAre("outer-before", "inner", "outer-after"));
}

TEST(DeliveryContext, BindJsonDecodesTheBodyAndWrapsAFailure) {
  amqp::Delivery d;
  d.body = R"({"a": 1})";
  DeliveryContext good(rt::Context::Background(), d, nullptr, {}, logging::NoopLogger());
  boost::json::value v;
  ASSERT_TRUE(good.BindJSON(v));
  EXPECT_EQ(v.at("a").as_int64(), 1);
  // A second context is built because BindJSON decodes the body the context was built with; "{"
  // fails and the error carries the prefix checked below.
  d.body = "{";
  DeliveryContext bad(rt::Context::Background(), d, nullptr, {}, logging::NoopLogger());
  auto st = bad.BindJSON(v);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("tools rabbitmq DeliveryContext BindJSON Unmarshal failed: "));
}

}  // namespace
}  // namespace rabbitmq
