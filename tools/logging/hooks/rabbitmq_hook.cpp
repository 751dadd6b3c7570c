/*
 * Fire formats lines under mu_ into a byte-bounded queue, and one drainer thread started in the
 * constructor publishes them, so callers never wait for the publisher. Drain takes one line at a
 * time and sets publishing_ while the lock is released, and drop counts pile up until a publish
 * succeeds. The destructor gives the drainer until flush_grace to empty the queue and asks the
 * publisher to flush. It then sets stopping_, cancels publish_ctx_ and joins. publish_ctx_ carries
 * the logs-disabled marker, which Fire checks so that lines logged while publishing are skipped.
 */
#include "tools/logging/hooks/rabbitmq_hook.hpp"

#include <unistd.h>

#include <cstdio>

#include "tools/logging/error_texts.hpp"
#include "tools/logging/shipping_marker.hpp"
#include "tools/logging/stderr_line.hpp"
#include "tools/logging/system_logger.hpp"

namespace logging {

RabbitmqHook::RabbitmqHook(FormatterPtr formatter, std::shared_ptr<LinePublisher> publisher, std::string routing_key,
                           ShippingQueueOptions options)
    : formatter_(std::move(formatter)),
      publisher_(std::move(publisher)),
      routing_key_(std::move(routing_key)),
      options_(options) {
  // What is logged while publishing carries the marker, so it is not shipped again.
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  publish_ctx_ = WithLogsDisabled(ctx);
  stop_publishing_ = cancel;
  // Started last, once publish_ctx_ and stop_publishing_ are set, because Drain reads both.
  drainer_ = std::jthread([this] { Drain(); });
}

RabbitmqHook::~RabbitmqHook() {
  const rt::TimePoint deadline = rt::Clock::now() + options_.flush_grace;
  bool emptied = false;
  {
    std::unique_lock lock(mu_);
    // Because of publishing_, a line that Drain has taken but is still publishing counts as
    // unfinished; Drain notifies when the queue runs empty.
    emptied = cv_.wait_until(lock, deadline, [&] { return lines_.empty() && !publishing_; });
  }
  // If the deadline passed first, Flush is skipped, and lines still queued are abandoned when the
  // drainer stops.
  if (emptied) {
    // The queue is out; the publisher may hold lines the broker has not confirmed yet.
    auto [ctx, cancel] = rt::WithDeadline(publish_ctx_, deadline);
    (void)publisher_->Flush(ctx);
    cancel();
  }
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Cancelling publish_ctx_ ends a publish that honours its context; Drain then sees the context
  // done and returns without writing an error.
  stop_publishing_();
  if (drainer_.joinable()) drainer_.join();
}

rt::Status RabbitmqHook::Fire(Record& record) {
  // A record without a context is always formatted and queued.
  if (record.context && LogsDisabled(*record.context)) return {};
  rt::Result<std::string> line = formatter_->Format(record);
  if (!line) return rt::Fail(rt::Error::Wrap(line.error(), error_texts::kRabbitmqHookFormatFailed));
  {
    std::lock_guard lock(mu_);
    bytes_ += Cost(*line);
    lines_.push_back(std::move(*line));
    std::uint64_t dropped = 0;
    // At least the newest line stays, even if it alone exceeds max_bytes. Example: max_bytes 100
    // and lines costing 40 each; the third push makes 120, so the oldest is dropped, leaving 80.
    while (bytes_ > options_.max_bytes && lines_.size() > 1) {
      bytes_ -= Cost(lines_.front());
      lines_.pop_front();
      ++dropped;
    }
    dropped_total_ += dropped;
    dropped_unreported_ += dropped;
    if (dropped > 0 && options_.on_dropped) options_.on_dropped(dropped);
  }
  cv_.notify_all();
  return {};
}

RabbitmqHook::Stats RabbitmqHook::GetStats() const {
  std::lock_guard lock(mu_);
  return {.queued_lines = lines_.size(), .queued_bytes = bytes_, .dropped = dropped_total_, .published = published_};
}

void RabbitmqHook::Drain() {
  for (;;) {
    std::string line;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !lines_.empty() || stopping_; });
      // stopping_ wins over queued lines: whatever is left is not published.
      if (stopping_) return;
      line = std::move(lines_.front());
      lines_.pop_front();
      bytes_ -= Cost(line);
      publishing_ = true;
    }
    rt::Status st = publisher_->PublishLine(publish_ctx_, routing_key_, line);
    std::uint64_t dropped = 0;
    {
      std::lock_guard lock(mu_);
      publishing_ = false;
      if (st) {
        ++published_;
        // A failed publish leaves the count pending until a later success.
        dropped = std::exchange(dropped_unreported_, 0);
      }
      if (lines_.empty()) cv_.notify_all();  // a destructor may wait for the queue to empty
    }
    if (!st) {
      // A failure caused by shutdown is silent; any other is written to standard error, and that
      // line is not tried again.
      if (publish_ctx_.Done()) return;
      const rt::Error err = rt::Error::Wrap(st.error(), error_texts::kRabbitmqHookPublishFailed);
      WriteStderrLine(error_texts::kFireHookFailed + err.Message() + "\n");
      continue;
    }
    if (dropped > 0) ReportDropped(dropped);
  }
}

void RabbitmqHook::ReportDropped(std::uint64_t count) {
  char text[256];
  // snprintf cuts the text at the buffer's 255 characters.
  std::snprintf(text, sizeof text, error_texts::kShippingDroppedFormat, static_cast<unsigned long long>(count));
  WriteStderrLine(std::string(text) + "\n");
  // To the file and standard output; the marker keeps it from this output.
  System()->LogWithCtx(publish_ctx_, Level::Warning, text);
}

}  // namespace logging
