// What a broker outage costs the log shipping queue: records logged at a given rate while the
// broker is away (the publishing task waits in its retries the whole time), with the memory the
// process gains and the broker copies dropped. The rate only sets how many records the outage
// sees; they are logged as fast as possible, since the queue's state depends on the count alone.
//
//   log_shipping_outage [seconds=60] [lines_per_second=1000] [max_bytes=8388608]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/log-shipping/request_record.hpp"
#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/hooks/rabbitmq_hook.hpp"

namespace {

using bench_log_shipping::RequestRecord;

// A broker that never comes back within the run: every publish waits until it is stopped.
class AwayBroker final : public logging::LinePublisher {
 public:
  rt::Status PublishLine(const rt::Context& ctx, const std::string&, const std::string&) override {
    ctx.Wait();
    return rt::Fail(ctx.Err());
  }
};

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::atol(argv[1]) : 60;
  const long rate = argc > 2 ? std::atol(argv[2]) : 1000;
  const std::size_t max_bytes =
      argc > 3 ? std::strtoull(argv[3], nullptr, 10) : logging::ShippingQueueOptions{}.max_bytes;
  const long records = seconds * rate;

  auto formatter = logging::StandardFormatter();
  std::size_t line_bytes = 0;
  {
    logging::Record probe = RequestRecord(0);
    line_bytes = formatter->Format(probe)->size();
  }
  const long before = ResidentKiB();
  logging::RabbitmqHook hook(formatter, std::make_shared<AwayBroker>(), "logstash.database-clickhouse.system",
                             {.max_bytes = max_bytes, .flush_grace = std::chrono::milliseconds(0)});
  const auto started = std::chrono::steady_clock::now();
  for (long i = 0; i < records; ++i) {
    logging::Record r = RequestRecord(static_cast<long>(i));
    (void)hook.Fire(r);
  }
  const double fire_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() /
                         static_cast<double>(records);
  const long after = ResidentKiB();
  const auto stats = hook.GetStats();
  std::printf("outage %lds at %ld lines/s: %ld records, line %zu bytes, queue limit %zu bytes\n", seconds, rate,
              records, line_bytes, max_bytes);
  std::printf("queued %zu lines (%zu bytes accounted), broker copies dropped %llu (%.1f%%), kept %.1f s of log\n",
              stats.queued_lines, stats.queued_bytes, static_cast<unsigned long long>(stats.dropped),
              100.0 * static_cast<double>(stats.dropped) / static_cast<double>(records),
              static_cast<double>(stats.queued_lines) / static_cast<double>(rate));
  std::printf("resident memory %ld KiB -> %ld KiB (+%ld KiB); Fire %.0f ns per record (format included)\n", before,
              after, after - before, fire_ns);
  return 0;
}
