/*
 * Tests the broker output against two fake publishers. GatedPublisher blocks every publish until
 * Open or until the publish context is cancelled, so a test can freeze the drainer on its first
 * line and inspect the queue. SlowConfirmingPublisher takes 20 ms per line and confirms lines only
 * on Flush. The cases cover Fire not blocking, dropping of the oldest lines under a byte bound,
 * skipping of marked records, and the destructor's two endings: cancelling a stuck publish, and
 * flushing after the queue ran out.
 */
#include "tools/logging/hooks/rabbitmq_hook.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/shipping_marker.hpp"

namespace logging {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A publisher whose every publish waits, as on a broker that is away, until the test opens it;
// it keeps what it was given.
class GatedPublisher final : public LinePublisher {
 public:
  // Counts the attempt and notifies at once, so WaitForAttempts sees that a publish has started
  // even while it stays blocked.
  rt::Status PublishLine(const rt::Context& ctx, const std::string& key, const std::string& line) override {
    std::unique_lock lock(mu_);
    ++attempts_;
    cv_.notify_all();
    // Cancellation of ctx wakes the wait below, which otherwise only Open would end.
    auto wake = ctx.OnDone([this] {
      std::lock_guard l(mu_);
      cv_.notify_all();
    });
    cv_.wait(lock, [&] { return open_ || ctx.Done(); });
    // Woken by cancellation: fails with the context's error and keeps nothing.
    if (!open_) return rt::Fail(ctx.Err());
    keys_.push_back(key);
    lines_.push_back(line);
    cv_.notify_all();
    return {};
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Both waits give up after ten seconds and return false, so a stuck hook fails the test instead
  // of hanging it.
  bool WaitForAttempts(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return attempts_ >= n; });
  }
  bool WaitForLines(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return lines_.size() >= n; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::string> Keys() {
    std::lock_guard lock(mu_);
    return keys_;
  }
  int Attempts() {
    std::lock_guard lock(mu_);
    return attempts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int attempts_ = 0;
  std::vector<std::string> keys_;
  std::vector<std::string> lines_;
};

// A bare Info record with the current time and no context.
Record Message(std::string text) {
  Record r;
  r.time = std::chrono::system_clock::now();
  r.level = Level::Info;
  r.message = std::move(text);
  return r;
}

TEST(RabbitmqHook, RecordsAreQueuedWithoutWaitingForABrokerThatIsAway) {
  auto publisher = std::make_shared<GatedPublisher>();
  RabbitmqHook hook(StandardFormatter(), publisher, "logstash.database-clickhouse.system");
  for (int i = 0; i < 100; ++i) {
    Record r = Message("line-" + std::to_string(i));
    ASSERT_TRUE(hook.Fire(r));
  }
  // Every Fire returned while the one publishing task still waits in its first publish.
  ASSERT_TRUE(publisher->WaitForAttempts(1));
  EXPECT_EQ(publisher->Attempts(), 1);
  // 100 were fired and one was taken by the blocked publish, leaving 99 queued.
  EXPECT_EQ(hook.GetStats().queued_lines, 99u);

  publisher->Open();
  ASSERT_TRUE(publisher->WaitForLines(100));
  const auto lines = publisher->Lines();
  // The space after the text ends the message field, so a number cannot match a longer one that
  // starts with it.
  EXPECT_THAT(lines.front(), HasSubstr("message=line-0 "));
  EXPECT_THAT(lines.back(), HasSubstr("message=line-99 "));
  EXPECT_TRUE(lines.front().starts_with("time=\""));
  EXPECT_TRUE(lines.front().ends_with("\n"));
  for (const auto& key : publisher->Keys()) EXPECT_EQ(key, "logstash.database-clickhouse.system");
  EXPECT_EQ(hook.GetStats().dropped, 0u);
}

TEST(RabbitmqHook, AFullQueueDropsTheOldestLinesAndCountsThem) {
  auto publisher = std::make_shared<GatedPublisher>();
  Record probe = Message("line-00");
  // The probe has the same two-digit width as every line fired below, so each of those costs about
  // `one`.
  const std::size_t one = RabbitmqHook::Cost(*StandardFormatter()->Format(probe));
  auto counted = std::make_shared<std::atomic<std::uint64_t>>(0);
  RabbitmqHook hook(StandardFormatter(), publisher, "k",
                    {.max_bytes = one * 10,
                     .flush_grace = std::chrono::seconds(5),
                     .on_dropped = [counted](std::uint64_t n) { counted->fetch_add(n); }});
  Record first = Message("line-00");
  ASSERT_TRUE(hook.Fire(first));
  // The drainer now holds line-00, so that line is neither queued nor droppable, and the bound
  // applies only to the 30 lines fired below.
  ASSERT_TRUE(publisher->WaitForAttempts(1));  // line-00 is being published, not queued
  for (int i = 1; i <= 30; ++i) {
    // Zero-padded to two digits: line-01 to line-30.
    Record r = Message("line-" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    ASSERT_TRUE(hook.Fire(r));
  }
  const auto stats = hook.GetStats();
  EXPECT_LE(stats.queued_bytes, one * 10 + 16);
  // Each of the 30 is either still queued or dropped. If every line costs exactly `one`, the
  // eleventh queued line passes the bound, so ten would stay and twenty be dropped.
  EXPECT_EQ(stats.queued_lines + stats.dropped, 30u);
  EXPECT_GT(stats.dropped, 0u);
  // on_dropped runs inside Fire, so the counter is complete by the time Fire returns.
  EXPECT_EQ(counted->load(), stats.dropped);  // the process-wide count hears of every drop

  publisher->Open();
  // line-00 plus whatever stayed queued.
  ASSERT_TRUE(publisher->WaitForLines(1 + stats.queued_lines));
  const auto lines = publisher->Lines();
  // What was kept is the newest, in order.
  EXPECT_THAT(lines.front(), HasSubstr("message=line-00 "));
  EXPECT_THAT(lines.back(), HasSubstr("message=line-30 "));
  // Starts at 1, because line-00 was never in the queue.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_LT(lines[i], lines[i + 1]);
}

TEST(RabbitmqHook, RecordsLoggedWithTheMarkerAreNotShipped) {
  auto publisher = std::make_shared<GatedPublisher>();
  publisher->Open();
  RabbitmqHook hook(StandardFormatter(), publisher, "k");
  Record marked = Message("from the publisher");
  // This context carries the logs-disabled marker, as publish_ctx_ does inside the hook.
  marked.context = WithLogsDisabled(rt::Context::Background());
  ASSERT_TRUE(hook.Fire(marked));
  Record plain = Message("shipped");
  plain.context = rt::Context::Background();
  ASSERT_TRUE(hook.Fire(plain));
  ASSERT_TRUE(publisher->WaitForLines(1));
  // The marked record was fired first, yet only the plain one arrives, because Fire returned
  // without queueing the marked one.
  EXPECT_EQ(publisher->Lines().size(), 1u);
  EXPECT_THAT(publisher->Lines()[0], HasSubstr("message=shipped "));
}

// The publish never opens, so the queue never empties: the destructor waits out the 50 ms grace
// and skips Flush. Cancellation then wakes GatedPublisher, and Drain ignores its failure because
// the context is done.
TEST(RabbitmqHook, TheDestructorStopsAPublishThatWaitsForTheBroker) {
  auto publisher = std::make_shared<GatedPublisher>();
  {
    RabbitmqHook hook(StandardFormatter(), publisher, "k",
                      {.max_bytes = 1 << 20, .flush_grace = std::chrono::milliseconds(50)});
    Record r = Message("never delivered");
    ASSERT_TRUE(hook.Fire(r));
    ASSERT_TRUE(publisher->WaitForAttempts(1));
  }  // returns although the publisher never opens
  EXPECT_TRUE(publisher->Lines().empty());
}

// A broker that takes a while for each line and confirms what it took only when asked to
// flush; it notes what it held unconfirmed when the flush began.
class SlowConfirmingPublisher final : public LinePublisher {
 public:
  rt::Status PublishLine(const rt::Context& ctx, const std::string&, const std::string& line) override {
    // WaitFor returning true is taken to mean the context ended within the 20 ms; in that case
    // nothing is kept.
    if (ctx.WaitFor(std::chrono::milliseconds(20))) return rt::Fail(ctx.Err());  // cut short
    std::lock_guard lock(mu_);
    unconfirmed_.push_back(line);
    return {};
  }
  // Confirms everything published so far and records how many lines that was.
  rt::Status Flush(const rt::Context&) override {
    std::lock_guard lock(mu_);
    ++flushes_;
    at_flush_ = unconfirmed_.size();
    confirmed_.insert(confirmed_.end(), unconfirmed_.begin(), unconfirmed_.end());
    unconfirmed_.clear();
    return {};
  }
  std::vector<std::string> Confirmed() {
    std::lock_guard lock(mu_);
    return confirmed_;
  }
  int Flushes() {
    std::lock_guard lock(mu_);
    return flushes_;
  }
  std::size_t AtFlush() {
    std::lock_guard lock(mu_);
    return at_flush_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> unconfirmed_;
  std::vector<std::string> confirmed_;
  int flushes_ = 0;
  std::size_t at_flush_ = 0;
};

// Five lines at 20 ms each finish well inside the 30 s grace, so the destructor waits for the
// queue and the line in flight, then flushes once.
TEST(RabbitmqHook, TheDestructorLetsTheLineInFlightFinishAndThenWaitsForTheBrokersConfirmations) {
  auto publisher = std::make_shared<SlowConfirmingPublisher>();
  {
    RabbitmqHook hook(StandardFormatter(), publisher, "k",
                      {.max_bytes = 1 << 20, .flush_grace = std::chrono::seconds(30)});
    for (int i = 0; i < 5; ++i) {
      Record r = Message("line-" + std::to_string(i));
      ASSERT_TRUE(hook.Fire(r));
    }
  }
  // The last line was being published when the queue ran empty: it was not cut off.
  const auto confirmed = publisher->Confirmed();
  ASSERT_EQ(confirmed.size(), 5u);
  EXPECT_THAT(confirmed.back(), HasSubstr("message=line-4 "));
  // Flush is called once, and only after the queue emptied.
  EXPECT_EQ(publisher->Flushes(), 1);
  EXPECT_EQ(publisher->AtFlush(), 5u);  // asked once every line had been handed over
}

}  // namespace
}  // namespace logging
