// Cost of one record from the logging call to the line in its output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/hooks/line_output.hpp"
#include "tools/logging/hooks/rotating_file.hpp"
#include "tools/logging/system_logger.hpp"
#include "tools/telemetry/span.hpp"

namespace {

// Counts only the bytes of each line and does no I/O, so this benchmark measures the logger and
// formatter alone.
class CountingSink final : public logging::LineSink {
 public:
  rt::Status WriteLine(std::string_view line) override {
    bytes += line.size();
    return {};
  }
  std::size_t bytes = 0;
};

// Stamps the three identity fields a service logger carries, so each benchmarked line also pays
// for formatting them.
logging::SystemLogger IdentityLogger(std::shared_ptr<logging::LineSink> sink) {
  auto core = std::make_shared<logging::LoggerCore>(logging::StandardFormatter());
  core->ReplaceOutputs({std::make_shared<logging::LineOutput>(logging::StandardFormatter(), std::move(sink))});
  return logging::SystemLogger(
      core, {{"instanceID", "0"}, {"serviceName", "database-clickhouse"}, {"serviceVersion", "2.9.3"}});
}

void BM_FormatRecord(benchmark::State& state) {
  auto sink = std::make_shared<CountingSink>();
  auto logger = IdentityLogger(sink);
  // The span gives each record a real trace id rather than the empty-context one.
  auto [ctx, span] = telemetry::StartSpan(rt::Context::Background(), "bench");
  for (auto _ : state) {
    logger.InfolnWithCtx(ctx, "incoming request | StatusCode=200 | Method=POST | Path=/api/v1/get-rows");
  }
  // The total over all iterations, from which the library reports bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(sink->bytes));
}
BENCHMARK(BM_FormatRecord);

void BM_RecordToRotatingFile(benchmark::State& state) {
  char tmpl[] = "/tmp/logging-bench-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable array and not a
  // string literal.
  std::string dir = ::mkdtemp(tmpl);
  {
    auto file = std::make_shared<logging::RotatingFile>(
        logging::RotatingFileOptions{.path = dir + "/bench.log", .max_size_bytes = 64ull * 1024 * 1024});
    auto logger = IdentityLogger(file);
    for (auto _ : state) logger.Infof("plugin-service registry success %d", 1);
    // Lets the file's pending maintenance finish before its directory is removed below.
    file->WaitForMaintenance();
  }
  std::filesystem::remove_all(dir);
}
// With several threads each thread runs this function, so each creates its own directory and file.
BENCHMARK(BM_RecordToRotatingFile)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
