// The built binary and the message bus: log shipping after registration, a broker outage while
// requests are served, shutdown during an outage, and the broker password in no output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tests/e2e/platform_fixture.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/rabbitmq.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kRoutingKey[] = "logstash.database-clickhouse.system";
constexpr char kIncoming[] = "message=\"incoming request | ";

// Every line of `text` that contains `marker`, without its line break.
std::vector<std::string> LinesWith(const std::string& text, const std::string& marker) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(marker) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The sum of the counts in the shipping queue's "dropped" reports on standard error.
std::uint64_t ReportedDropped(const std::string& err) {
  std::uint64_t total = 0;
  for (const auto& line : LinesWith(err, "logs RabbitmqHook dropped ")) {
    total += std::stoull(line.substr(line.find("dropped ") + 8));
  }
  return total;
}

std::string GetRowsBody() {
  const std::string fields = R"([{"name":"host","value":")" + testsupport::ServiceValue("CLICKHOUSE_HOST") +
                             R"("},{"name":"native-port","value":")" +
                             testsupport::ServiceValue("CLICKHOUSE_TCP_PORT") + R"("},{"name":"http-port","value":")" +
                             testsupport::ServiceValue("CLICKHOUSE_HTTP_PORT") +
                             R"("},{"name":"database","value":"default"},{"name":"login","value":"default"},)"
                             R"({"name":"password","value":""}])";
  return R"({"connect_fields":)" + fields +
         R"(,"query_fields":[{"name":"sql","value":"SELECT number FROM system.numbers LIMIT 10"}],"limit":5,"offset":0})";
}

class LogShipping : public PlatformService {
 protected:
  // Waits until the service is registered and its log reaches `queue`.
  void StartShipping(const testsupport::CollectingQueue& queue) {
    StartWithDiscovery();
    ASSERT_TRUE(WaitForStdout(kRegistrySuccess)) << child_->Stdout();
    TcpProbe probe(port_);
    ASSERT_TRUE(probe.Connected());
    // Shipping starts a moment after the registration: ask until a request line arrives.
    // Health checks are not logged; the descriptor route is.
    // Each question waits for the broker itself, so there is no pause between questions.
    std::string answer;
    const bool shipped = testsupport::Eventually(
        [&] {
          answer = Get(probe, "/api/v1/info?shipping");
          if (answer.find("200 OK") == std::string::npos) return true;  // asserted below
          child_->ReadUntil([](const std::string&, const std::string&) { return false; }, 100ms);
          return queue.WaitForBody("Path=/api/v1/info?shipping", 300ms);
        },
        30s, 0ms);
    ASSERT_THAT(answer, HasSubstr("200 OK"));
    ASSERT_TRUE(shipped) << child_->Stdout() << child_->Stderr();
  }
  // Keeps reading the child's output (a full pipe would make its logging wait) while `busy`.
  void PumpWhile(const std::function<bool()>& busy) {
    while (busy()) child_->ReadUntil([](const std::string&, const std::string&) { return false; }, 100ms);
  }
};

TEST_F(LogShipping, AfterRegistrationEveryLineAlsoReachesTheLogstashExchangeAsItsBodyAlone) {
  testsupport::CollectingQueue queue("logstash", "logstash.#");
  ASSERT_TRUE(queue.Ok());
  StartShipping(queue);
  TcpProbe probe(port_);
  ASSERT_THAT(Get(probe, "/api/v1/info?after"), HasSubstr("200 OK"));
  ASSERT_TRUE(queue.WaitForBody("Path=/api/v1/info?after", 30s));
  ASSERT_TRUE(WaitForStdout("Path=/api/v1/info?after"));

  const auto stdout_lines = LinesWith(child_->Stdout(), "Path=/api/v1/info?after");
  ASSERT_EQ(stdout_lines.size(), 1u);
  bool found = false;
  for (const auto& m : queue.Messages()) {
    EXPECT_EQ(m.routing_key, kRoutingKey);
    EXPECT_EQ(m.exchange, "logstash");
    EXPECT_TRUE(m.content_type.empty());
    EXPECT_TRUE(m.headers.empty());
    EXPECT_TRUE(m.body.ends_with("\n")) << m.body;
    EXPECT_THAT(m.body, HasSubstr(" instanceID=42 "));
    // The same line as on standard output, byte for byte.
    if (m.body == stdout_lines[0] + "\n") found = true;
  }
  EXPECT_TRUE(found) << stdout_lines[0];
  // Lines from before the broker initialisation were not shipped.
  for (const auto& m : queue.Messages()) EXPECT_THAT(m.body, Not(HasSubstr(kRegistrySuccess)));
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(LogShipping, ABrokerOutageStallsNoRequestAndTheLinesOfTheOutageArriveAfterItOrAreReportedDropped) {
  testsupport::CollectingQueue queue("logstash", kRoutingKey);
  ASSERT_TRUE(queue.Ok());
  // Read only at the end: unlike the deliveries to the collecting queue's consumer, what waits
  // in it is not lost when the outage drops connections.
  testsupport::HeldQueue held("logstash", kRoutingKey);
  ASSERT_TRUE(held.Ok());
  StartShipping(queue);

  struct Timing {
    std::string kind;
    double ms;
    bool ok;
  };
  std::mutex mu;
  std::vector<Timing> timings;
  std::atomic<bool> stop{false};
  std::jthread load([&] {
    TcpProbe probe(port_);
    const std::string rows = GetRowsBody();
    for (int i = 0; !stop.load(); ++i) {
      const bool health = i % 2 == 0;
      const std::string request =
          health ? "GET /api/health-check HTTP/1.1\r\nHost: localhost\r\n\r\n"
                 : "POST /api/v1/get-rows HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                   "Content-Length: " +
                       std::to_string(rows.size()) + "\r\n\r\n" + rows;
      const auto started = std::chrono::steady_clock::now();
      const bool sent = probe.Send(request);
      const std::string answer = sent ? probe.ReadResponse(10s) : "";
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      {
        std::lock_guard lock(mu);
        timings.push_back({health ? "health-check" : "get-rows", ms, answer.find("200 OK") != std::string::npos});
      }
      std::this_thread::sleep_for(20ms);
    }
  });

  const auto t0 = std::chrono::steady_clock::now();
  PumpWhile([&] { return std::chrono::steady_clock::now() - t0 < 2s; });
  {
    testsupport::BrokerOutage outage(10s);
    PumpWhile([&] { return !outage.Done(); });
  }
  // The service reconnects (the first dial a second after it noticed the drop).
  const auto back = std::chrono::steady_clock::now();
  PumpWhile([&] { return std::chrono::steady_clock::now() - back < 5s; });
  stop.store(true);
  load.join();

  // No request waited for the broker.
  for (const char* kind : {"health-check", "get-rows"}) {
    std::vector<double> ms;
    for (const auto& t : timings) {
      if (t.kind != kind) continue;
      EXPECT_TRUE(t.ok) << kind;
      ms.push_back(t.ms);
    }
    ASSERT_FALSE(ms.empty()) << kind;
    std::sort(ms.begin(), ms.end());
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("%s: %zu requests, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", kind, ms.size(), ms[ms.size() / 2], p99,
                ms.back());
    EXPECT_LT(ms.back(), 1000.0) << kind;
  }

  // Every request line logged once the service knew the broker was gone reached the broker
  // after its return, or was reported dropped. (The collecting queue's consumer may itself miss
  // a delivery on its way when its connection drops; the held queue below cannot.)
  auto missing = [&](bool after_notice) {
    const std::string out = child_->Stdout();
    const auto notice = out.find("tools rabbitmq Connection watchReconnect NotifyClose failed");
    const std::string part = after_notice ? out.substr(std::min(notice, out.size())) : out.substr(0, notice);
    std::set<std::string> shipped;
    for (const auto& m : queue.Messages()) shipped.insert(m.body);
    std::size_t n = 0;
    for (const auto& line : LinesWith(part, kIncoming)) n += shipped.contains(line + "\n") ? 0 : 1;
    return n;
  };
  // Reading the child's output is the pause: it gathers what the child writes meanwhile.
  testsupport::Eventually(
      [&] {
        if (missing(true) <= ReportedDropped(child_->Stderr())) return true;
        child_->ReadUntil([](const std::string&, const std::string&) { return false; }, 200ms);
        return false;
      },
      60s, 0ms);
  const std::size_t lines = LinesWith(child_->Stdout(), kIncoming).size();
  std::printf(
      "request lines %zu; not shipped: %zu logged after the drop was noticed, %zu in flight at the drop; "
      "reported dropped %llu\n",
      lines, missing(true), missing(false), static_cast<unsigned long long>(ReportedDropped(child_->Stderr())));
  ASSERT_NE(child_->Stdout().find("tools rabbitmq Connection watchReconnect NotifyClose failed"), std::string::npos);
  EXPECT_LE(missing(true), ReportedDropped(child_->Stderr())) << child_->Stderr();
  EXPECT_GT(lines, 100u);
  EXPECT_THAT(child_->Stdout(), HasSubstr("tools rabbitmq Connection attemptReconnect reconnected successfully"));
  EXPECT_EQ(Terminate(), 0) << child_->Stderr();

  // With publisher confirms not even a line in flight when the broker dropped the connection
  // is lost: each request line reached the broker at least once, or was reported dropped.
  std::map<std::string, int> received;
  for (const auto& body : held.Take(std::numeric_limits<std::size_t>::max(), 10s)) ++received[body];
  std::size_t missing_held = 0;
  std::size_t duplicates = 0;
  // Lines logged before the broker initialisation (instanceID 0) were never meant for it.
  const auto request_lines = LinesWith(child_->Stdout(), std::string(kIncoming));
  std::size_t shipped_lines = 0;
  for (const auto& line : request_lines) {
    if (line.find(" instanceID=42 ") == std::string::npos) continue;
    ++shipped_lines;
    const auto it = received.find(line + "\n");
    if (it == received.end()) {
      ++missing_held;
    } else {
      duplicates += static_cast<std::size_t>(it->second - 1);
    }
  }
  std::printf("held queue: request lines after the broker initialisation %zu, missing %zu, duplicates %zu\n",
              shipped_lines, missing_held, duplicates);
  EXPECT_GT(shipped_lines, 100u);
  EXPECT_LE(missing_held, ReportedDropped(child_->Stderr())) << child_->Stderr();
}

TEST_F(LogShipping, SigtermDuringABrokerOutageEndsTheRunWithStatusZero) {
  testsupport::CollectingQueue queue("logstash", kRoutingKey);
  StartShipping(queue);
  testsupport::BrokerOutage outage(15s);
  ASSERT_TRUE(WaitForStdout("tools rabbitmq Connection watchReconnect NotifyClose failed", 30s)) << child_->Stdout();
  TcpProbe probe(port_);
  EXPECT_THAT(Get(probe, "/api/health-check"), HasSubstr("200 OK"));
  EXPECT_EQ(Terminate(), 0) << child_->Stderr();
  EXPECT_THAT(child_->Stdout(), HasSubstr("for component: \\\"httpServer\\\""));
}

TEST_F(PlatformService, TheBrokerPasswordAppearsInNoOutputWhenTheBrokerCannotBeReached) {
  constexpr char kPassword[] = "Pw-41d8e2-never-shown";
  struct Case {
    const char* name;
    bool closed_port;
  };
  const Case cases[] = {{"closed port", true}, {"refused login", false}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::map<std::string, std::string> env = {{"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PASSWORD", kPassword}};
    if (c.closed_port) env["QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PORT"] = std::to_string(FreePort());
    StartWithDiscovery(env);
    ASSERT_TRUE(WaitForStdout(kRegistrySuccess)) << c.name << child_->Stdout();
    // The registration task fails, the run ends through termination: deregistered again.
    auto status = child_->Wait(30s);
    ASSERT_TRUE(status.has_value()) << c.name;
    EXPECT_EQ(discovery_.Requests("DELETE", "/api/module/v1/discovery").size(), i + 1) << c.name;
    std::ifstream file(dir_ / "log" / "service.log");
    const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_THAT(logged, HasSubstr("plugin-service registry success")) << c.name;
    for (const std::string* out : {&child_->Stdout(), &child_->Stderr(), &logged}) {
      EXPECT_THAT(*out, Not(HasSubstr(kPassword))) << c.name;
    }
    std::filesystem::remove_all(dir_ / "log");
    discovery_.Forget("database-clickhouse");
  }
}

}  // namespace
}  // namespace e2e
