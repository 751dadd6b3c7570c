#pragma once
// The broker output: every record's line is also published to the log exchange.
//
// Delivery to the broker is decoupled from the logging call. Fire formats the line and puts it
// into a bounded in-memory queue; one publishing task owned by the output takes lines from it
// and publishes them, with whatever retries, backoff and broker confirmations the publisher
// applies. A broker outage therefore never makes a logging call (and so never a request) wait.
// When the queue is full the oldest lines are dropped from it and counted (and handed to the
// drop counter of the options); once a publish succeeds again, the count is written to standard
// error and logged to the file and standard output. Those two outputs come before this one and
// always hold every record.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/logging/formatters/formatter.hpp"
#include "tools/logging/hooks/output.hpp"
#include "tools/runtime/context.hpp"

namespace logging {

// Where the broker output hands its lines (the log publisher).
class LinePublisher {
 public:
  virtual ~LinePublisher() = default;
  virtual rt::Status PublishLine(const rt::Context& ctx, const std::string& routing_key, const std::string& line) = 0;
  // Waits until the broker has taken every line published so far, for a publisher that knows
  // (publisher confirms); others have nothing to wait for.
  virtual rt::Status Flush(const rt::Context& ctx) {
    (void)ctx;
    return {};
  }
};

struct ShippingQueueOptions {
  // Bytes of queued lines (text and bookkeeping) beyond which the oldest are dropped.
  std::size_t max_bytes = 8u << 20;
  // How long the destructor lets the publishing task empty the queue (and the publisher have
  // its lines confirmed) before stopping it.
  std::chrono::milliseconds flush_grace{2000};
  // Told the number of lines each time the queue drops some (under the queue's lock: it must
  // not log, nor wait); for a process-wide count that outlives the output.
  std::function<void(std::uint64_t)> on_dropped = nullptr;
};

class RabbitmqHook final : public Output {
 public:
  RabbitmqHook(FormatterPtr formatter, std::shared_ptr<LinePublisher> publisher, std::string routing_key,
               ShippingQueueOptions options = {});
  ~RabbitmqHook() override;
  RabbitmqHook(const RabbitmqHook&) = delete;
  RabbitmqHook& operator=(const RabbitmqHook&) = delete;

  // Never waits for the broker.
  rt::Status Fire(Record& record) override;

  struct Stats {
    std::size_t queued_lines = 0;
    std::size_t queued_bytes = 0;
    std::uint64_t dropped = 0;  // since the start
    std::uint64_t published = 0;
  };
  Stats GetStats() const;

  // What one queued line costs against max_bytes.
  static std::size_t Cost(const std::string& line) { return line.capacity() + sizeof(std::string); }

 private:
  void Drain();
  void ReportDropped(std::uint64_t count);

  FormatterPtr formatter_;
  std::shared_ptr<LinePublisher> publisher_;
  const std::string routing_key_;
  const ShippingQueueOptions options_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_total_ = 0;
  std::uint64_t dropped_unreported_ = 0;
  std::uint64_t published_ = 0;
  // The publishing task holds a line taken from the queue.
  bool publishing_ = false;
  bool stopping_ = false;

  rt::Context publish_ctx_;
  rt::CancelFunc stop_publishing_;
  std::jthread drainer_;
};

}  // namespace logging
