#include "tools/logging/hooks/rabbitmq_hook.hpp"

#include <unistd.h>

#include <cstdio>

#include "tools/logging/error_texts.hpp"
#include "tools/logging/hooks/fd_sink.hpp"
#include "tools/logging/shipping_marker.hpp"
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
  drainer_ = std::jthread([this] { Drain(); });
}

RabbitmqHook::~RabbitmqHook() {
  {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, options_.flush_grace, [&] { return lines_.empty(); });
    stopping_ = true;
  }
  cv_.notify_all();
  stop_publishing_();
  if (drainer_.joinable()) drainer_.join();
}

rt::Status RabbitmqHook::Fire(Record& record) {
  if (record.context && LogsDisabled(*record.context)) return {};
  rt::Result<std::string> line = formatter_->Format(record);
  if (!line) return rt::Fail(rt::Error::Wrap(line.error(), error_texts::kRabbitmqHookFormatFailed));
  {
    std::lock_guard lock(mu_);
    bytes_ += Cost(*line);
    lines_.push_back(std::move(*line));
    while (bytes_ > options_.max_bytes && lines_.size() > 1) {
      bytes_ -= Cost(lines_.front());
      lines_.pop_front();
      ++dropped_total_;
      ++dropped_unreported_;
    }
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
      if (stopping_) return;
      line = std::move(lines_.front());
      lines_.pop_front();
      bytes_ -= Cost(line);
    }
    rt::Status st = publisher_->PublishLine(publish_ctx_, routing_key_, line);
    if (!st) {
      if (publish_ctx_.Done()) return;
      const rt::Error err = rt::Error::Wrap(st.error(), error_texts::kRabbitmqHookPublishFailed);
      (void)WriteAll(STDERR_FILENO, error_texts::kFireHookFailed + err.Message() + "\n", "/dev/stderr");
      continue;
    }
    std::uint64_t dropped = 0;
    {
      std::lock_guard lock(mu_);
      ++published_;
      dropped = std::exchange(dropped_unreported_, 0);
      if (lines_.empty()) cv_.notify_all();  // a destructor may wait for the queue to empty
    }
    if (dropped > 0) ReportDropped(dropped);
  }
}

void RabbitmqHook::ReportDropped(std::uint64_t count) {
  char text[256];
  std::snprintf(text, sizeof text, error_texts::kShippingDroppedFormat, static_cast<unsigned long long>(count));
  (void)WriteAll(STDERR_FILENO, std::string(text) + "\n", "/dev/stderr");
  // To the file and standard output; the marker keeps it from this output.
  System()->LogWithCtx(publish_ctx_, Level::Warning, text);
}

}  // namespace logging
