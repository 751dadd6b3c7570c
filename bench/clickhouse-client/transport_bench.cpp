// End-to-end reading speed of a large mixed-type result from the real test server, over each
// transport: decoding blocks only (the fast path) and turning every row into dynamic values.
// Bytes per second count the Native body the server sends for the query.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "clickhouse-client/connection.hpp"
#include "clickhouse-client/http/http_wire.hpp"
#include "clickhouse-client/net/stream.hpp"
#include "tests/support/services.hpp"

namespace {

using namespace clickhouse_client;

constexpr std::int64_t kRows = 1'000'000;

const std::string kQuery =
    "SELECT number AS id, toInt32(number % 1000) - 500 AS qty, number / 4 AS price, "
    "concat('customer-', toString(number)) AS name, "
    "if(number % 3 = 0, NULL, 'some note text') AS note, "
    "toDateTime(1700000000 + number, 'Europe/Berlin') AS ts, toDecimal64(number / 100, 4) AS amount, "
    "toLowCardinality(toString(number % 50)) AS category, [toUInt32(number), toUInt32(number + 1)] AS pair "
    "FROM system.numbers LIMIT " +
    std::to_string(kRows);

std::string Dsn(const std::string& scheme_and_options) {
  const std::string host = testsupport::ServiceValue("CLICKHOUSE_HOST");
  if (scheme_and_options == "http") {
    return "http://default@" + host + ":" + testsupport::ServiceValue("CLICKHOUSE_HTTP_PORT") + "/default";
  }
  return "clickhouse://default@" + host + ":" + testsupport::ServiceValue("CLICKHOUSE_TCP_PORT") + "/default" +
         scheme_and_options;
}

// Size of the Native body of the benchmark query, read straight off the HTTP interface.
std::int64_t NativeBodyBytes() {
  static const std::int64_t bytes = [] {
    clickhouse_client::net::DialOptions dial;
    dial.host = testsupport::ServiceValue("CLICKHOUSE_HOST");
    dial.port = static_cast<std::uint16_t>(std::stoi(testsupport::ServiceValue("CLICKHOUSE_HTTP_PORT")));
    auto stream = clickhouse_client::net::Dial(rt::Context::Background(), dial);
    if (!stream) return std::int64_t{0};
    http::HttpWire wire(std::move(*stream));
    const std::string head =
        "POST /?default_format=Native HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kQuery.size()) +
        "\r\n\r\n";
    if (!wire.WriteRequest(rt::Context::Background(), head, kQuery)) return std::int64_t{0};
    if (!wire.ReadHead(rt::Context::Background())) return std::int64_t{0};
    std::int64_t total = 0;
    static char buf[1 << 16];
    for (;;) {
      auto got = wire.ReadBody(rt::Context::Background(), buf, sizeof buf);
      if (!got || *got == 0) break;
      total += static_cast<std::int64_t>(*got);
    }
    return total;
  }();
  return bytes;
}

void Run(benchmark::State& state, const std::string& transport, bool dynamic_rows) {
  if (!testsupport::LoadServices()) {
    state.SkipWithError("test servers are not running");
    return;
  }
  auto conn = Connection::Open(Dsn(transport));
  if (!conn) {
    state.SkipWithError(conn.error().Message().c_str());
    return;
  }
  std::int64_t rows = 0;
  for (auto _ : state) {
    auto r = conn->Query(rt::Context::Background(), kQuery);
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    if (dynamic_rows) {
      while (r->Next()) {
        auto row = r->Row();
        benchmark::DoNotOptimize(row.data());
        ++rows;
      }
    } else {
      while (r->NextBlock()) rows += static_cast<std::int64_t>(r->CurrentBlock().rows);
    }
    if (r->Err()) {
      state.SkipWithError(r->Err().Message().c_str());
      return;
    }
  }
  state.SetItemsProcessed(rows);
  state.SetBytesProcessed(NativeBodyBytes() * state.iterations());
}

void BM_NativeBlocks(benchmark::State& s) { Run(s, "", false); }
void BM_NativeLz4Blocks(benchmark::State& s) { Run(s, "?compress=lz4", false); }
void BM_HttpBlocks(benchmark::State& s) { Run(s, "http", false); }
void BM_NativeRows(benchmark::State& s) { Run(s, "", true); }
void BM_NativeLz4Rows(benchmark::State& s) { Run(s, "?compress=lz4", true); }
void BM_HttpRows(benchmark::State& s) { Run(s, "http", true); }

BENCHMARK(BM_NativeBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NativeLz4Blocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NativeRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NativeLz4Rows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
