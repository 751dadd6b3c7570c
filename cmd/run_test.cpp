/*
 * Tests cmd::Run end to end by declaring small supervised tasks whose serve and stop closures
 * record into shared state, then checking the returned RunOutcome, the captured log records and
 * the order of events. A task that fails ends the run with status 1; a real SIGTERM in a child
 * process checks the signal path, and a forked child checks the fatal exit when termination
 * overruns its overall limit. Shared state is held by shared_ptr because task and hook closures
 * may outlive the Run call when they are abandoned or handed back.
 */
#include "cmd/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <sstream>

#include "tools/logging/system_logger.hpp"
#include "tools/logging/testing/capturing_logger.hpp"

namespace cmd {
namespace {

using namespace std::chrono_literals;

// Event list written from task and hook threads; the mutex serialises Add across threads, and Get
// returns a copy so assertions read a stable snapshot.
struct RunJournal {
  std::mutex mu;
  std::vector<std::string> events;
  void Add(std::string e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mu);
    return events;
  }
};

// The registry task fails after 20ms while the HTTP task waits on the group context. The failure
// cancels the group, the HTTP task then records its event, and termination runs hook order 1
// before order 2, which gives three events in all.
TEST(Run, AFailingTaskEndsTheRunThroughTheHooksInOrder) {
  auto j = std::make_shared<RunJournal>();
  std::vector<SupervisedTask> tasks;
  tasks.push_back({.name = "httpServer",
                   .serve = [j](const rt::Context& ctx) -> rt::Status {
                     ctx.Wait();  // serves until the group ends
                     j->Add("http saw the group end");
                     return {};
                   },
                   .hook_order = 2,
                   .hook_limit = 1s,
                   .stop = [j](const rt::Context&) { j->Add("http stopped"); }});
  tasks.push_back({.name = "serviceRegistry",
                   .serve = [](const rt::Context&) -> rt::Status {
                     std::this_thread::sleep_for(20ms);
                     // The group context is still live when this returns, so this is the failure
                     // that ends the run and sets status 1.
                     return rt::Fail("cmd - registerService Register failed: no discovery");
                   },
                   .hook_order = 1,
                   .hook_limit = 1s,
                   .stop = [j](const rt::Context&) { j->Add("deregistered"); }});
  std::string printed;
  RunOutcome outcome = cmd::Run(
      std::move(tasks), {.signals = {}, .overall_limit = 30s, .print = [&](const std::string& s) { printed += s; }});
  EXPECT_EQ(outcome.status, 1);  // a failed task, not a signal, ended the run
  EXPECT_FALSE(outcome.LeftWorkRunning());
  EXPECT_EQ(printed, "Running with " + std::to_string(AvailableCpus()) + " CPUs\n");
  // The HTTP task sees the group end; the hooks run by order, deregistration first.
  auto events = j->Get();
  // Gives an event's index, or events.size() when it is absent; with the size asserted as 3, the
  // later check against 3 also proves the event is present.
  auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  ASSERT_EQ(events.size(), 3u);
  // Only presence is checked: the HTTP event comes from the task thread and may land before or
  // after either hook.
  EXPECT_LT(at("http saw the group end"), 3);
  EXPECT_LT(at("deregistered"), at("http stopped"));
}

// For each case, the failing task's hook checks whether the expected record is already in the
// capturing logger, which proves the report comes before termination. The HTTP task's later
// failure must add no second record, because its context is already done.
TEST(Run, TheTaskFailureThatEndsTheRunIsLoggedWithItsWholeChainBeforeTheHooksRun) {
  struct Case {
    const char* name;
    std::function<rt::Status()> fail;
    const char* want;
  };
  // The first case wraps an error twice, and the expected text joins the messages from outer to
  // inner with ': '. The second case throws, and Run turns the exception into a 'task panicked: '
  // failure.
  const Case cases[] = {
      {"an error chain",
       [] {
         return rt::Fail(
             rt::Error::Wrap(rt::Error::Wrap(rt::Error::New("dial 127.0.0.1:5672: connect: Connection refused"),
                                             "di provideRabbit Dial failed"),
                             "di - provideRabbit Dial failed"));
       },
       "cmd Run task serviceRegistry failed, the run ends: di - provideRabbit Dial failed: di provideRabbit Dial "
       "failed: "
       "dial 127.0.0.1:5672: connect: Connection refused"},
      {"an exception", []() -> rt::Status { throw std::runtime_error("bad state"); },
       "cmd Run task serviceRegistry failed, the run ends: task panicked: bad state"},
  };
  for (const Case& c : cases) {
    // A fresh logger for each case, so each case counts only its own records.
    auto log = std::make_shared<logging::testing::CapturingLogger>();
    // Atomic because the hook thread writes it and this thread reads it after Run returns.
    auto logged_before_hooks = std::make_shared<std::atomic<bool>>(false);
    std::vector<SupervisedTask> tasks;
    tasks.push_back({.name = "serviceRegistry",
                     .serve = [fail = c.fail](const rt::Context&) { return fail(); },
                     .hook_order = 1,
                     .hook_limit = 1s,
                     .stop = [log, logged_before_hooks, want = std::string(c.want)](
                                 const rt::Context&) { logged_before_hooks->store(log->Contains(want)); }});
    // Fails too, but only once the run is ending: that failure did not end it.
    tasks.push_back({.name = "httpServer",
                     .serve = [](const rt::Context& ctx) -> rt::Status {
                       ctx.Wait();
                       // Returned only after the group context is done, so Run does not report it.
                       return rt::Fail("cmd startHttpServer Start failed: http: Server closed");
                     },
                     .stop = nullptr});
    RunOutcome outcome =
        cmd::Run(std::move(tasks), {.signals = {}, .overall_limit = 5s, .print = nullptr, .logger = log});
    EXPECT_EQ(outcome.status, 1) << c.name;
    const auto records = log->Records();
    // Exactly one record is allowed, the failure of serviceRegistry; Dump shows every record when
    // the count is wrong.
    ASSERT_EQ(records.size(), 1u) << c.name << "\n" << log->Dump();
    EXPECT_EQ(records[0].level, logging::Level::Error) << c.name;
    EXPECT_EQ(records[0].message, c.want) << c.name;
    EXPECT_TRUE(logged_before_hooks->load()) << c.name;
  }
}

// A real signal goes to a clean child process, where every thread blocks it.
TEST(RunDeathTest, ARunEndedBySignalReportsNoTaskFailure) {
  // The threadsafe style runs the child from a fresh start of the test binary, so the child has
  // one thread when it blocks SIGTERM and every thread it creates later inherits the mask.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 3 when Run returned a nonzero status, 4 when any
  // record was logged, 0 otherwise. _Exit skips the destructors of objects with static storage.
  EXPECT_EXIT(
      {
        BlockSignals({SIGTERM});
        auto log = std::make_shared<logging::testing::CapturingLogger>();
        std::vector<SupervisedTask> tasks;
        tasks.push_back({.name = "httpServer",
                         .serve = [](const rt::Context& ctx) -> rt::Status {
                           ctx.Wait();  // serving always ends with an error
                           return rt::Fail("cmd startHttpServer Start failed: http: Server closed");
                         },
                         .stop = nullptr});
        std::thread signal([] {
          // The signal goes to the whole process while every thread blocks SIGTERM, so it is taken
          // only through the terminator's signalfd.
          std::this_thread::sleep_for(50ms);
          ::kill(::getpid(), SIGTERM);
        });
        RunOutcome outcome =
            cmd::Run(std::move(tasks), {.signals = {SIGTERM}, .overall_limit = 5s, .print = nullptr, .logger = log});
        signal.join();
        if (outcome.status != 0) std::_Exit(3);
        std::_Exit(log->Records().empty() ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// The stubborn task ignores its context and polls a flag. Once the failing task ends the run, Run
// waits its one-second grace for the stubborn task and then hands the group back instead of
// joining it.
TEST(Run, ATaskThatIgnoresCancellationIsHandedBackNotJoined) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::vector<SupervisedTask> tasks;
  tasks.push_back({.name = "stubborn",
                   .serve = [release](const rt::Context&) -> rt::Status {
                     while (!release->load()) std::this_thread::sleep_for(5ms);
                     return {};
                   },
                   .stop = nullptr});
  tasks.push_back(
      {.name = "failing", .serve = [](const rt::Context&) -> rt::Status { return rt::Fail("down"); }, .stop = nullptr});
  auto start = rt::Clock::now();
  RunOutcome outcome = cmd::Run(std::move(tasks), {});
  // Well above the one-second grace, to show that Run did not block on the stubborn task.
  EXPECT_LT(rt::Clock::now() - start, 10s);
  EXPECT_EQ(outcome.status, 1);
  // Neither task has a stop hook, so no hook can be abandoned.
  EXPECT_FALSE(outcome.hook_abandoned);
  ASSERT_NE(outcome.unfinished_tasks, nullptr);
  EXPECT_TRUE(outcome.LeftWorkRunning());
  // Must come before the reset: destroying the group joins the task, which returns only once the
  // flag is set.
  release->store(true);
  outcome.unfinished_tasks.reset();  // joins the task, which has now returned
}

// Sets its flag when destroyed, a little late, so that a thread still unwinding its closure
// after the run returned would be caught.
struct SlowToDestroy {
  std::shared_ptr<std::atomic<bool>> released;
  // The 30ms sleep widens the window in which a thread not yet joined would still be destroying
  // its closure; the flag becomes true only after that.
  ~SlowToDestroy() {
    std::this_thread::sleep_for(30ms);
    released->store(true);
  }
};

// The serve closure and the stop closure each hold a SlowToDestroy. If Run returned before the
// task thread and the hook thread had finished destroying their closures, the flags read after the
// block would still be false.
TEST(Run, AnOrderlyRunReturnsWithEveryThreadItStartedJoined) {
  auto task_released = std::make_shared<std::atomic<bool>>(false);
  auto hook_released = std::make_shared<std::atomic<bool>>(false);
  {
    std::vector<SupervisedTask> tasks;
    tasks.push_back({.name = "failing",
                     .serve = [held = std::make_shared<SlowToDestroy>(task_released)](
                                  const rt::Context&) -> rt::Status { return rt::Fail("down"); },
                     .hook_order = 1,
                     .hook_limit = 1s,
                     .stop = [held = std::make_shared<SlowToDestroy>(hook_released)](const rt::Context&) {}});
    RunOutcome outcome = cmd::Run(std::move(tasks), {.signals = {}, .overall_limit = 5s, .print = nullptr});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(outcome.LeftWorkRunning());
  }
  EXPECT_TRUE(task_released->load());
  EXPECT_TRUE(hook_released->load());
}

// The hook ignores its context and waits on a latch. With a 50ms hook limit under a 2s overall
// limit, Wait logs a time-out, marks the hook abandoned and still succeeds, so the run does not
// end fatally.
TEST(Run, AHookStuckForeverIsAbandonedAndTheRunStillEnds) {
  auto gate = std::make_shared<std::latch>(1);
  auto finished = std::make_shared<std::latch>(1);
  std::vector<SupervisedTask> tasks;
  tasks.push_back({.name = "failing",
                   .serve = [](const rt::Context&) -> rt::Status { return rt::Fail("down"); },
                   .hook_order = 1,
                   .hook_limit = 50ms,
                   .stop =
                       [gate, finished](const rt::Context&) {
                         gate->wait();  // ignores its context
                         finished->count_down();
                       }});
  auto start = rt::Clock::now();
  RunOutcome outcome = cmd::Run(std::move(tasks), {.signals = {}, .overall_limit = 2s, .print = nullptr});
  auto took = rt::Clock::now() - start;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.hook_abandoned);
  // The task itself returned, so the group was joined; only the hook counts as work left running.
  EXPECT_EQ(outcome.unfinished_tasks, nullptr);
  // At least the hook limit, yet well under the overall limit.
  EXPECT_GE(took, 50ms);
  EXPECT_LT(took, 2s);
  // Opening the gate lets the detached hook thread return; waiting on finished makes sure that
  // thread is done before the test ends.
  gate->count_down();
  finished->wait();  // the abandoned hook ends before the test does
}

// Declaration throws before any span, terminator or thread exists, so Run writes one stderr line
// and returns status 1 with nothing left running.
TEST(Run, AComponentThatCannotBeBuiltEndsTheRunWithStatusOne) {
  auto declare = []() -> std::vector<SupervisedTask> { throw std::runtime_error("no router"); };
  ::testing::internal::CaptureStderr();
  RunOutcome outcome = cmd::Run(declare, {.signals = {}, .overall_limit = 1s, .print = nullptr});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.status, 1);
  // The stderr line is the declare-failure prefix followed by the exception's what().
  EXPECT_EQ(err, "cmd Run declare components failed: no router\n");
  EXPECT_FALSE(outcome.LeftWorkRunning());
}

// Compares with the affinity mask directly, so this covers the sched_getaffinity path rather than
// the sysconf fallback.
TEST(Run, CpuCountIsWhatTheProcessMayRunOn) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(AvailableCpus(), CPU_COUNT(&set));
  EXPECT_GE(AvailableCpus(), 1);
}

TEST(RunDeathTest, TerminationBeyondTheOverallLimitIsFatal) {
  // A forked child writes the log file this process made the path for.
  GTEST_FLAG_SET(death_test_style, "fast");
  // mkdtemp replaces the trailing Xs in place and creates the directory.
  char dir_template[] = "/tmp/run-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string log_path = std::string(dir_template) + "/service.log";
  auto start = rt::Clock::now();
  // The stuck hook has 10s, but the overall limit is 100ms, so Terminator::Wait fails and Run logs
  // at fatal level. That ends the child with status 1 before _Exit(0) is reached.
  EXPECT_EXIT(
      {
        logging::DefaultSystemLoggerInit(log_path, "database-clickhouse", logging::Level::Info);
        std::vector<SupervisedTask> tasks;
        tasks.push_back({.name = "failing",
                         .serve = [](const rt::Context&) -> rt::Status { return rt::Fail("down"); },
                         .hook_order = 1,
                         .hook_limit = 10s,
                         .stop = [](const rt::Context&) { std::latch(1).wait(); }});  // stuck for good
        cmd::Run(std::move(tasks), {.signals = {}, .overall_limit = 100ms, .print = nullptr});
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  // The child must exit soon after the 100ms overall limit, not after the hook's 10s limit.
  EXPECT_LT(rt::Clock::now() - start, 5s);
  std::ifstream in(log_path);
  std::stringstream text;
  text << in.rdbuf();
  // The child's system logger wrote this record to the file; the duration in the text comes from
  // the overall limit.
  EXPECT_THAT(text.str(), ::testing::HasSubstr("logLevel=fatal message=\"cmd - Run Wait failed: termination timed out "
                                               "after 100ms\""));
  // Removes the directory and the log file the child wrote into it.
  std::filesystem::remove_all(dir_template);
}

}  // namespace
}  // namespace cmd
