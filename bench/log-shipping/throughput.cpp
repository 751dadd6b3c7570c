// What publisher confirms cost log shipping: a burst of records through the broker output and
// the log publisher to the test broker (scripts/services.sh), timed from the first record until
// the last one is shipped: written to the socket without confirms, confirmed by the broker with
// them. Modes run in turns (plain, confirms with the service's window, confirms one line at a
// time) for the given number of rounds, so that the machine's load falls on each alike; the load
// average is printed with each figure. The broker keeps at most 1000 of the lines in a queue of
// the run's own, so a run does not fill it.
//
//   log_shipping_throughput [lines=50000] [rounds=2] [window=the service's]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/log-shipping/request_record.hpp"
#include "tests/support/rabbitmq.hpp"
#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/hooks/rabbitmq_hook.hpp"
#include "tools/rabbitmq/publisher.hpp"
#include "tools/remote/logs-producer/logs_publisher.hpp"

namespace {

using bench_log_shipping::RequestRecord;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Mode {
  const char* name;
  std::size_t window;  // 0: no confirms
};

// Seconds from the first record to the last shipped; negative when the run failed.
double Run(const std::shared_ptr<rabbitmq::Connection>& conn, const std::string& exchange, const Mode& mode,
           long lines) {
  rabbitmq::ExchangeParams ex;
  ex.Name = exchange;
  ex.Kind = "topic";
  rabbitmq::LoggerConfig quiet;
  quiet.Logger = logging::NoopLogger();
  std::vector<rabbitmq::PublisherOption> options = {rabbitmq::PublisherWithRetries(),
                                                    rabbitmq::PublisherWithLogger(quiet)};
  if (mode.window > 0) options.push_back(rabbitmq::PublisherWithConfirms(mode.window));
  auto publisher = rabbitmq::Publisher::NewPublisher(conn, ex, options);
  if (!publisher) {
    std::fprintf(stderr, "publisher: %s\n", publisher.error().Message().c_str());
    return -1;
  }
  auto logs = std::make_shared<logs_producer::LogsPublisher>(*publisher);
  logging::RabbitmqHook hook(logging::StandardFormatter(), logs, "logstash.bench.system",
                             {.max_bytes = std::size_t{1} << 30, .flush_grace = std::chrono::seconds(0)});
  const auto started = std::chrono::steady_clock::now();
  for (long i = 0; i < lines; ++i) {
    logging::Record r = RequestRecord(i);
    (void)hook.Fire(r);
  }
  while (hook.GetStats().published < static_cast<std::uint64_t>(lines))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (auto st = (*publisher)->WaitConfirmed(rt::Context::Background()); !st) return -1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (hook.GetStats().dropped != 0) return -1;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 50000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::size_t window = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : logs_producer::kConfirmWindow;
  auto first = amqp::Connection::Dial(rt::Context::Background(), testsupport::BrokerUrl());
  if (!first) {
    std::fprintf(stderr, "broker: %s (is scripts/services.sh running, SERVICES_DIR set?)\n",
                 first.error().Message().c_str());
    return 1;
  }
  const std::string url = testsupport::BrokerUrl();
  rabbitmq::LoggerConfig quiet;
  quiet.Logger = logging::NoopLogger();
  auto conn = rabbitmq::Connection::NewConnection(
      *first, [url](const rt::Context& ctx) { return amqp::Connection::Dial(ctx, url); },
      {rabbitmq::ConnectionWithLogger(quiet)});
  const std::string exchange = "bench-log-shipping-" + std::to_string(getpid());
  testsupport::HeldQueue queue(exchange, "#", {{"x-max-length", std::int64_t{1000}}});
  if (!queue.Ok()) {
    std::fprintf(stderr, "could not declare the bench queue\n");
    return 1;
  }
  const std::string confirms = "confirms, window " + std::to_string(window);
  const Mode modes[] = {{"plain", 0}, {confirms.c_str(), window}, {"confirms, window 1", 1}};
  logging::Record probe = RequestRecord(0);
  std::printf("%ld lines a run (a tenth of them one line at a time), line about %zu bytes\n", lines,
              logging::StandardFormatter()->Format(probe)->size());
  for (int round = 1; round <= rounds; ++round) {
    for (const Mode& mode : modes) {
      const std::string load = LoadAverage();
      // One round trip per line is slow enough that fewer lines show it.
      const long n = mode.window == 1 ? lines / 10 : lines;
      const double s = Run(conn, exchange, mode, n);
      if (s < 0) {
        std::printf("round %d %-22s failed\n", round, mode.name);
        continue;
      }
      std::printf("round %d %-22s %7ld lines in %6.3f s: %8.0f lines/s   (load average %s)\n", round, mode.name, n, s,
                  static_cast<double>(n) / s, load.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
