// Streams one large mixed-type table through POST /api/v1/load-data (served in this process)
// and through ClickHouse's own HTTP "FORMAT JSONEachRow" output of the same query, reading
// both to the end, and reports wall times, their ratio and the peak resident memory of this
// process above its idle level during the load.
//
//   load_data_bench [rows=5000000] [limit=10000] [rounds=3]
//
// Needs the test servers (scripts/services.sh start).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/http/plugin-api/handler.hpp"
#include "internal/database-clickhouse/plugin-service/plugin_service.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "tests/support/services.hpp"
#include "tools/json/writer.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace {

// Counts the occurrences of fixed texts in a stream read piece by piece, so that a result is
// checked without being kept.
class StreamCounter {
 public:
  explicit StreamCounter(std::vector<std::string> needles) : needles_(std::move(needles)), counts_(needles_.size()) {
    for (const auto& n : needles_) keep_ = std::max(keep_, n.size() - 1);
  }
  void Feed(std::string_view piece) {
    // A match across two pieces starts in the kept tail and ends in the first bytes of this piece.
    const std::string joint = tail_ + std::string(piece.substr(0, keep_));
    for (std::size_t i = 0; i < needles_.size(); ++i) {
      for (std::size_t at = joint.find(needles_[i]); at != std::string::npos && at < tail_.size();
           at = joint.find(needles_[i], at + 1)) {
        if (at + needles_[i].size() > tail_.size()) ++counts_[i];  // wholly inside the tail: counted already
      }
      counts_[i] += needles_[i].size() == 1 ? static_cast<std::size_t>(std::count(piece.begin(), piece.end(), needles_[i][0]))
                                            : CountIn(piece, needles_[i]);
    }
    if (piece.size() >= keep_) {
      tail_.assign(piece.substr(piece.size() - keep_));
    } else {
      tail_ += piece;
      tail_.erase(0, tail_.size() - std::min(tail_.size(), keep_));
    }
  }
  std::size_t Count(std::size_t i) const { return counts_[i]; }

 private:
  static std::size_t CountIn(std::string_view text, const std::string& needle) {
    std::size_t n = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (const void* hit = ::memmem(p, static_cast<std::size_t>(end - p), needle.data(), needle.size())) {
      ++n;
      p = static_cast<const char*>(hit) + 1;
    }
    return n;
  }

  std::vector<std::string> needles_;
  std::vector<std::size_t> counts_;
  std::size_t keep_ = 0;
  std::string tail_;
};

// Sends a request and reads the answer to the end, keeping only its size (and feeding the
// counter, when there is one).
std::size_t FetchBytes(std::uint16_t port, const std::string& target, const std::string& body,
                       const std::string& extra_headers = {}, StreamCounter* counter = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  // HTTP/1.0: both servers then send the body unframed until they close, so the counted texts
  // are never split by chunk-size lines.
  const std::string request = "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extra_headers +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::vector<char> buf(1 << 20);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    if (counter != nullptr) counter->Feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return total;
}

long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string Quote(std::string_view text) {
  std::string out;
  json::AppendString(out, text);
  return out;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU seconds of this whole process: the reading client, and for the connector its server too.
double ProcessCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::stol(argv[1]) : 5'000'000;
  const long limit = argc > 2 ? std::stol(argv[2]) : 10'000;
  const int rounds = argc > 3 ? std::max(1, std::stoi(argv[3])) : 3;
  if (!testsupport::LoadServices()) {
    std::fprintf(stderr, "test servers are not running (scripts/services.sh start)\n");
    return 1;
  }
  const auto ch_port = static_cast<std::uint16_t>(std::stoi(testsupport::ServiceValue("CLICKHOUSE_HTTP_PORT")));

  std::printf("loading %ld rows into bench_load.mixed ...\n", rows);
  if (FetchBytes(ch_port, "/", "CREATE DATABASE IF NOT EXISTS bench_load") == 0) {
    std::fprintf(stderr, "ClickHouse does not answer on HTTP port %u\n", static_cast<unsigned>(ch_port));
    return 1;
  }
  FetchBytes(ch_port, "/", "DROP TABLE IF EXISTS bench_load.mixed");
  FetchBytes(ch_port, "/",
             "CREATE TABLE bench_load.mixed (id UInt64, x Float64, s String, t DateTime, d Decimal(18, 4), "
             "ns Nullable(String), fs FixedString(4)) ENGINE = MergeTree ORDER BY id");
  FetchBytes(ch_port, "/",
             "INSERT INTO bench_load.mixed SELECT number, number / 7, concat('name-', toString(number)), "
             "toDateTime(1700000000 + number), toDecimal64(number / 100, 4), "
             "if(number % 5 = 0, NULL, toString(number % 1000)), toFixedString(toString(number % 100), 4) "
             "FROM system.numbers LIMIT " + std::to_string(rows));

  auto service = std::make_shared<database_clickhouse::plugin_service::PluginService>(logging::NoopLogger());
  auto use_case = std::make_shared<database_clickhouse::plugin_use_case::UseCase>(service, logging::NoopLogger(), "bench");
  auto engine = std::make_shared<web::Engine>();
  api::http::plugin_api::Register(*engine, api::http::plugin_api::NewHandler(std::make_shared<rest_service::RestService>(logging::NoopLogger()),
                                                       use_case, logging::NoopLogger()));
  web::testing::RunningServer server(web::ServerOptions{}, [engine](web::Ctx& c) { engine->Serve(c); });

  const std::string sql = "SELECT * FROM bench_load.mixed";
  std::string fields = "[";
  for (const auto& [name, key] : std::vector<std::pair<std::string, std::string>>{
           {"host", "CLICKHOUSE_HOST"}, {"native-port", "CLICKHOUSE_TCP_PORT"}, {"http-port", "CLICKHOUSE_HTTP_PORT"}}) {
    fields += (fields.size() > 1 ? "," : "") + std::string(R"({"name":)") + Quote(name) + R"(,"value":)" +
              Quote(testsupport::ServiceValue(key)) + "}";
  }
  fields += R"(,{"name":"database","value":"default"},{"name":"login","value":"default"}])";
  const std::string load_body = R"({"connect_fields":)" + fields + R"(,"query_fields":[{"name":"sql","value":)" +
                                Quote(sql) + R"(}],"limit":)" + std::to_string(limit) + "}";

  // Warm both paths (server caches, page cache) with a small run first.
  FetchBytes(ch_port, "/", sql + " LIMIT 10000 FORMAT JSONEachRow");

  // The two are timed in alternating rounds and compared by their medians, because a shared
  // machine's load comes and goes between single runs. Both outputs are checked while read:
  // every row once, and for the connector every chunk without an error and exactly the last
  // one complete. Rows are counted by their opening braces (no value of the table holds one;
  // the connector's chunk objects add one each), a count cheap enough not to slow the reader.
  const long chunks = limit > 0 ? rows / limit + 1 : 1;  // the final chunk carries the remainder, maybe none
  std::vector<double> ch_times;
  std::vector<double> our_times;
  std::vector<double> ch_cpu;
  std::vector<double> our_cpu;
  std::size_t ch_bytes = 0;
  std::size_t our_bytes = 0;
  bool ok = true;
  const long idle_kib = StatusKiB("VmRSS:");
  long peak_kib = idle_kib;
  for (int round = 0; round < rounds; ++round) {
    StreamCounter ch_counter({"{"});
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    ch_bytes = FetchBytes(ch_port, "/", sql + " FORMAT JSONEachRow", {}, &ch_counter);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = ProcessCpuSeconds();

    StreamCounter our_counter({"{", R"("error":"")", R"("complete":true)"});
    ResetPeak();
    const double c2 = ProcessCpuSeconds();
    const auto t2 = std::chrono::steady_clock::now();
    our_bytes = FetchBytes(server.Port(), "/api/v1/load-data", load_body, {}, &our_counter);
    const auto t3 = std::chrono::steady_clock::now();
    const double c3 = ProcessCpuSeconds();
    peak_kib = std::max(peak_kib, StatusKiB("VmHWM:"));

    ch_times.push_back(Seconds(t1 - t0));
    our_times.push_back(Seconds(t3 - t2));
    ch_cpu.push_back(c1 - c0);
    our_cpu.push_back(c3 - c2);
    const std::size_t our_rows = our_counter.Count(0) - our_counter.Count(1);
    const bool round_ok = ch_counter.Count(0) == static_cast<std::size_t>(rows) &&
                          our_rows == static_cast<std::size_t>(rows) &&
                          our_counter.Count(1) == static_cast<std::size_t>(chunks) && our_counter.Count(2) == 1;
    ok = ok && round_ok;
    std::printf("round %d: clickhouse %.3f s, connector %.3f s; rows %zu / %zu, chunks without error %zu of %ld, "
                "complete %zu: %s\n",
                round + 1, ch_times.back(), our_times.back(), ch_counter.Count(0), our_rows, our_counter.Count(1), chunks,
                our_counter.Count(2), round_ok ? "ok" : "MISMATCH");
  }
  (void)server.Stop();

  const double ch_s = Median(ch_times);
  const double our_s = Median(our_times);
  std::printf("rows %ld, limit %ld, %d rounds\n", rows, limit, rounds);
  std::printf("clickhouse JSONEachRow: median %.3f s, %zu bytes\n", ch_s, ch_bytes);
  std::printf("connector load-data:    median %.3f s, %zu bytes\n", our_s, our_bytes);
  std::printf("ratio (clickhouse time / connector time): %.2f\n", ch_s / our_s);
  std::printf("CPU of this process: %.3f s while reading clickhouse (the client alone), %.3f s for the connector "
              "(client and server; medians)\n",
              Median(ch_cpu), Median(our_cpu));
  std::printf("resident memory: idle %ld KiB, peak during loads %ld KiB, above idle %.1f MiB\n", idle_kib, peak_kib,
              (peak_kib - idle_kib) / 1024.0);
  return ok ? 0 : 1;
}
