/*
 * Drives the termination coordinator only through its public calls. Each test builds a Terminator
 * on a background or cancellable parent and registers hooks that record into a shared Journal. It
 * starts termination with Terminate, the parent or, in a child process, a real signal, then checks
 * Wait's status, the order of hook events, the exact log lines and LeftWorkRunning. Hooks capture
 * shared_ptr copies of the Journal, Gate and flags, so a hook thread left running past its limit
 * still holds the state it writes to after the test body returns.
 */
#include "cmd/terminator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <regex>

#include "tests/support/eventually.hpp"

namespace cmd {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAre;

// Collects what the coordinator logs and what the hooks did, in order.
struct Journal {
  // One lock guards both vectors: hook threads and the coordinator's log callback append from
  // other threads while the test reads.
  std::mutex mu;
  std::vector<std::string> logs;
  std::vector<std::string> events;

  void Log(const std::string& m) {
    std::lock_guard lock(mu);
    logs.push_back(m);
  }
  void Event(const std::string& e) {
    std::lock_guard lock(mu);
    events.push_back(e);
  }
  // Returns a copy taken under the lock, so an assertion never iterates a vector that a
  // still-running hook may grow.
  std::vector<std::string> Logs() {
    std::lock_guard lock(mu);
    return logs;
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mu);
    return events;
  }
};

// The signal list is empty, so only Terminate or the parent's end can start termination. Every log
// line lands in the journal, and the overall limit stays at 5s unless a test passes its own.
Terminator::Options Quiet(const std::shared_ptr<Journal>& j, std::chrono::nanoseconds overall = 5s) {
  return {.signals = {}, .overall_limit = overall, .log = [j](const std::string& m) { j->Log(m); }};
}

// A gate that hooks can wait on and tests open; shared so abandoned hooks never see it freed.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  // Once open, the gate stays open; Wait's predicate lets a late waiter through at once and also
  // absorbs spurious wakeups.
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
  }
};

// Blank and whitespace-only names count as nameless. Any other name is quoted with escapes, so the
// quote and newline in the second case come back as \" and \n.
TEST(DescribeHook, QuotesTheNameOrCallsItNameless) {
  EXPECT_EQ(DescribeHook("httpServer", 2), "component: \"httpServer\" (order: 2)");
  EXPECT_EQ(DescribeHook("a \"b\"\n", 1), "component: \"a \\\"b\\\"\\n\" (order: 1)");
  EXPECT_EQ(DescribeHook("", 1), "nameless component (order: 1)");
  EXPECT_EQ(DescribeHook("  \t", -3), "nameless component (order: -3)");
}

TEST(Terminator, WaitsForTheWorkThenRunsHooksByAscendingOrder) {
  auto j = std::make_shared<Journal>();
  Terminator t(rt::Context::Background(), Quiet(j));
  // work is a child of the application context, so stop_work ends only the supervised work, while
  // Terminate or a signal would end both.
  auto [work, stop_work] = rt::WithCancel(t.Context());
  t.Register({"httpServer", 2, 1s, [j](const rt::Context&) { j->Event("http"); }});
  t.Register({"serviceRegistry", 1, 1s, [j](const rt::Context&) { j->Event("registry"); }});
  // The third hook reports whether its context has a deadline, which shows that each hook's
  // context is bounded by its limit.
  t.Register({"", 3, 1s, [j](const rt::Context& ctx) { j->Event(ctx.Deadline() ? "last with deadline" : "last"); }});

  // The stopper records "work ended" before cancelling the work, so if that event comes first, no
  // hook ran before the work ended.
  std::thread stopper([&, stop = stop_work] {
    std::this_thread::sleep_for(20ms);
    j->Event("work ended");
    stop();
  });
  ASSERT_TRUE(t.Wait(work));
  stopper.join();
  // The hooks were registered in orders 2, 1, 3 and ran as 1, 2, 3: they run by order, not by
  // registration.
  EXPECT_THAT(j->Events(), ElementsAre("work ended", "registry", "http", "last with deadline"));
  auto logs = j->Logs();
  ASSERT_EQ(logs.size(), 3u);
  // A measured duration is written as a number with an optional fraction and a unit of ns, µs, ms
  // or s, so this pattern accepts any actual running time.
  const std::string took = R"([0-9.]+(ns|µs|ms|s))";
  EXPECT_THAT(logs[0], MatchesRegex("registered hook finished termination in " + took +
                                    R"( \(out of maximum 1s\) for component: "serviceRegistry" \(order: 1\))"));
  EXPECT_THAT(logs[1], MatchesRegex("registered hook finished termination in " + took +
                                    R"( \(out of maximum 1s\) for component: "httpServer" \(order: 2\))"));
  EXPECT_THAT(logs[2],
              MatchesRegex("registered hook finished termination in .* for nameless component \\(order: 3\\)"));
  EXPECT_FALSE(t.LeftWorkRunning());
}

// Sets its flag when destroyed, a little late, so that a hook thread still unwinding after
// Wait returned would be caught.
struct SlowToRelease {
  std::shared_ptr<std::atomic<bool>> released;
  // The 30ms sleep means the flag is set well after the hook body returns, so the check after Wait
  // only passes if Wait also waited for the hook's state to be destroyed.
  ~SlowToRelease() {
    std::this_thread::sleep_for(30ms);
    released->store(true);
  }
};

TEST(Terminator, WaitReturnsOnlyOnceTheThreadOfEveryFinishedHookHasEnded) {
  auto j = std::make_shared<Journal>();
  auto released = std::make_shared<std::atomic<bool>>(false);
  Terminator t(rt::Context::Background(), Quiet(j));
  // The SlowToRelease lives only inside this lambda, so released turns true only when the last
  // copy of the hook's action is destroyed.
  t.Register({"quick", 1, 1s, [held = std::make_shared<SlowToRelease>(released)](const rt::Context&) {}});
  // Terminating first leaves the application context already done, so Wait on it goes straight to
  // the hooks.
  t.Terminate();
  ASSERT_TRUE(t.Wait(t.Context()));
  EXPECT_TRUE(released->load());
  EXPECT_FALSE(t.LeftWorkRunning());
}

TEST(Terminator, HooksOfOneOrderRunTogether) {
  auto j = std::make_shared<Journal>();
  Terminator t(rt::Context::Background(), Quiet(j));
  // Each hook waits for the other one: they only finish if they run at the same time.
  auto both = std::make_shared<std::latch>(2);
  // If the two hooks of order 1 ran one after the other, the first would never get past the latch,
  // and the events would never reach two.
  for (const char* name : {"a", "b"}) {
    t.Register({name, 1, 2s, [both, j, name](const rt::Context&) {
                  both->arrive_and_wait();
                  j->Event(name);
                }});
  }
  t.Terminate();
  ASSERT_TRUE(t.Wait(t.Context()));
  EXPECT_EQ(j->Events().size(), 2u);
  for (const auto& line : j->Logs()) EXPECT_THAT(line, MatchesRegex("registered hook finished termination in .*"));
}

TEST(Terminator, HangingHookIsLeftRunningAndTheNextOrderStartsAfterItsLimit) {
  auto j = std::make_shared<Journal>();
  auto gate = std::make_shared<Gate>();
  Terminator t(rt::Context::Background(), Quiet(j));
  t.Register({"stuck", 1, 50ms, [gate, j](const rt::Context& ctx) {
                ctx.Wait();  // its own limit expires...
                // The error is DeadlineExceeded rather than a cancellation, although Terminate had
                // already cancelled the application context: the hook's context ends by its own
                // 50ms limit alone.
                j->Event(rt::Error(ctx.Err()).Is(rt::DeadlineExceeded()) ? "deadline seen" : "other end");
                gate->Wait();  // ...but it ignores that and hangs
                j->Event("stuck released");
              }});
  t.Register({"next", 2, 1s, [j](const rt::Context&) { j->Event("next"); }});
  t.Terminate();
  auto start = rt::Clock::now();
  ASSERT_TRUE(t.Wait(t.Context()));
  // Order 2 starts only once order 1 has ended or overrun its limit, so Wait takes at least the
  // stuck hook's 50ms.
  EXPECT_GE(rt::Clock::now() - start, 50ms);
  // The stuck hook notices its expired context about when the next order starts.
  testsupport::Eventually([&] { return j->Events().size() >= 2; }, 1s, 5ms);
  // Unordered, because once the 50ms pass the stuck hook's "deadline seen" and the next order's
  // event race.
  EXPECT_THAT(j->Events(), UnorderedElementsAre("deadline seen", "next"));
  auto logs = j->Logs();
  ASSERT_EQ(logs.size(), 2u);
  // An overrunning hook is logged with its limit, not with the time it actually ran.
  EXPECT_EQ(logs[0], "registered hook timed out after 50ms for component: \"stuck\" (order: 1)");
  EXPECT_THAT(logs[1],
              MatchesRegex("registered hook finished termination in .* for component: \"next\" \\(order: 2\\)"));
  EXPECT_TRUE(t.LeftWorkRunning());
  // Opening the gate lets the abandoned thread finish. The wait below keeps the test alive until
  // it has made its last journal write.
  gate->Open();
  // Nothing of the test may still run when the process exits.
  testsupport::Eventually([&] { return j->Events().size() >= 3; }, 2s, 5ms);
  EXPECT_EQ(j->Events().back(), "stuck released");
}

// A hook that ends only because its own limit ran out has timed out, even when it returns
// before the runner gets round to looking (a busy machine wakes the runner late).
TEST(Terminator, HookEndingWithItsExpiredLimitIsReportedAsTimedOut) {
  // A hundred rounds give the late-wakeup case a chance to happen. In each round the hook returns
  // just as its 10ms run out, and the only log line must still say timed out.
  for (int round = 0; round < 100; ++round) {
    auto j = std::make_shared<Journal>();
    Terminator t(rt::Context::Background(), Quiet(j));
    t.Register({"server", 2, 10ms, [](const rt::Context& ctx) { ctx.Wait(); }});
    t.Terminate();
    ASSERT_TRUE(t.Wait(t.Context()));
    ASSERT_EQ(j->Logs(),
              std::vector<std::string>{"registered hook timed out after 10ms for component: \"server\" (order: 2)"})
        << "round " << round;
  }
}

TEST(Terminator, PanickingHookIsReportedAndTerminationGoesOn) {
  auto j = std::make_shared<Journal>();
  Terminator t(rt::Context::Background(), Quiet(j));
  // A thrown exception is caught per hook: a std::exception is reported with its what() text,
  // anything else as "unknown exception", and order 2 still runs.
  t.Register({"boom", 1, 1s, [](const rt::Context&) { throw std::runtime_error("index out of range"); }});
  t.Register({"odd", 1, 1s, [](const rt::Context&) { throw 42; }});
  t.Register({"after", 2, 1s, [j](const rt::Context&) { j->Event("after"); }});
  t.Terminate();
  ASSERT_TRUE(t.Wait(t.Context()));
  EXPECT_THAT(j->Events(), ElementsAre("after"));
  auto logs = j->Logs();
  ASSERT_EQ(logs.size(), 3u);
  // The throw is immediate, so this pattern admits only sub-second units for the time taken.
  EXPECT_THAT(logs[0], MatchesRegex("registered hook panicked after [0-9.]+(ns|µs|ms) for component: \"boom\" "
                                    "\\(order: 1\\), recovered: index out of range"));
  EXPECT_THAT(logs[1], MatchesRegex(".*for component: \"odd\" \\(order: 1\\), recovered: unknown exception"));
  // A hook that threw has ended, so nothing counts as abandoned.
  EXPECT_FALSE(t.LeftWorkRunning());
}

TEST(Terminator, OverallLimitEndsTheWaitWithAnError) {
  auto j = std::make_shared<Journal>();
  auto gate = std::make_shared<Gate>();
  // An overall limit of 80ms against a hook limit of 10s: the overall limit is what ends this
  // Wait.
  Terminator t(rt::Context::Background(), Quiet(j, 80ms));
  t.Register({"slow", 1, 10s, [gate, j](const rt::Context&) {
                gate->Wait();
                j->Event("slow released");
              }});
  t.Terminate();
  auto start = rt::Clock::now();
  auto st = t.Wait(t.Context());
  auto took = rt::Clock::now() - start;
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "termination timed out after 80ms");
  EXPECT_GE(took, 80ms);
  // The 5s upper bound shows that Wait gave up at the overall limit instead of sitting out the
  // hook's 10s.
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(t.LeftWorkRunning());
  gate->Open();
  testsupport::Eventually([&] { return !j->Events().empty(); }, 2s, 5ms);
  // Exactly one event: the abandoned hook still runs to its end on its own thread once the gate
  // opens.
  EXPECT_EQ(j->Events().size(), 1u);
}

TEST(Terminator, ApplicationContextEndsWithTheParentOrTerminate) {
  auto j = std::make_shared<Journal>();
  auto [parent, cancel_parent] = rt::WithCancel(rt::Context::Background());
  Terminator t(parent, Quiet(j));
  // The application context derives from parent, so cancelling parent must end it too.
  EXPECT_FALSE(t.Context().Done());
  cancel_parent();
  EXPECT_TRUE(t.Context().Done());
  t.Terminate();  // a second ending changes nothing
  ASSERT_TRUE(t.Wait(t.Context()));
  // No hook was registered, so Wait logs nothing.
  EXPECT_TRUE(j->Logs().empty());
}

// Real signals go to a clean child process, where every thread blocks them.
TEST(TerminatorDeathTest, FirstSignalCancelsAndLaterSignalsChangeNothing) {
  // The threadsafe style re-executes the test binary for the child, so the child starts without
  // the parent's threads and BlockSignals can run before any thread exists.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each exit code names the step that failed: 3 if the context ended before any signal, 4 if
  // SIGTERM did not cancel it within 5s, 5 if Wait failed, 6 if the hook ran other than once. The
  // later SIGINT and SIGTERM and the 50ms pause give a second termination time to show up.
  EXPECT_EXIT(
      {
        BlockSignals({SIGINT, SIGTERM});
        auto j = std::make_shared<Journal>();
        Terminator t(rt::Context::Background(), {.signals = {SIGINT, SIGTERM}, .log = nullptr});
        int runs = 0;
        t.Register({"h", 1, 1s, [&runs](const rt::Context&) { ++runs; }});
        if (t.Context().Done()) std::_Exit(3);
        ::kill(::getpid(), SIGTERM);
        if (!t.Context().WaitFor(5s)) std::_Exit(4);
        ::kill(::getpid(), SIGINT);
        ::kill(::getpid(), SIGTERM);
        if (!t.Wait(t.Context())) std::_Exit(5);
        std::this_thread::sleep_for(50ms);
        std::_Exit(runs == 1 ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cmd
