// How a run of the built binary ends, as a member of the platform: a failure that ends the run
// is said with its cause before termination starts, and termination's own messages stay in
// the log file and on standard output while the rest of the log also goes to the broker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/platform_fixture.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/rabbitmq.hpp"
#include "tests/support/silent_listener.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kHookLine[] = "message=\"registered hook ";

// The first line of `text` that contains `marker`, without its line break; empty when none.
std::string LineWith(const std::string& text, const std::string& marker) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(marker) != std::string::npos) return line;
  }
  return {};
}

TEST_F(PlatformService, AFailureThatEndsTheRunIsLoggedWithItsCauseAndTheExitStatusIsOne) {
  constexpr char kPassword[] = "Pw-7c1f03-never-shown";
  testsupport::SilentListener taken;
  ASSERT_NE(taken.Port(), 0);
  const std::string broker =
      testsupport::ServiceValue("RABBITMQ_HOST") + ":" + testsupport::ServiceValue("RABBITMQ_PORT");
  const std::string closed_port = std::to_string(FreePort());
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string task;
    // What the record says after "the run ends: ".
    std::string cause;
  };
  const Case cases[] = {
      {"broker port closed",
       {{"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PORT", closed_port},
        {"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PASSWORD", kPassword}},
       "serviceRegistry",
       "di - provideRabbit Dial failed: di provideRabbit Dial failed: dial " +
           testsupport::ServiceValue("RABBITMQ_HOST") + ":" + closed_port + ": connect: Connection refused"},
      {"broker refuses the login",
       {{"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PASSWORD", kPassword}},
       "serviceRegistry",
       "di - provideRabbit Dial failed: di provideRabbit Dial failed: amqp: login failed: " + broker + ": "},
      {"listen port taken",
       {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", std::to_string(taken.Port())},
        {"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PASSWORD", kPassword}},
       "httpServer",
       "cmd startHttpServer Start failed: HttpServer Start ListenAndServe failed: listen tcp 127.0.0.1:" +
           std::to_string(taken.Port()) + ": bind: Address already in use"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = PlatformEnv(c.env);
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", std::to_string(FreePort()));
    ChildProcess child(Options({"--config", Missing(), "run"}, env));
    const auto status = child.Wait(30s);
    ASSERT_TRUE(status.has_value()) << c.name;
    EXPECT_EQ(*status, 1) << c.name;

    const std::string head = "logLevel=error message=\"cmd Run task " + c.task + " failed, the run ends: " + c.cause;
    const std::string record = LineWith(child.Stdout(), head);
    EXPECT_FALSE(record.empty()) << c.name << "\n" << child.Stdout();
    // Said before termination starts: ahead of every hook's line.
    const auto hook = child.Stdout().find(kHookLine);
    ASSERT_NE(hook, std::string::npos) << c.name << "\n" << child.Stdout();
    EXPECT_LT(child.Stdout().find(head), hook) << c.name;

    std::ifstream file(dir_ / "log" / "service.log");
    const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_THAT(logged, HasSubstr(head)) << c.name;
    for (const std::string* out : {&child.Stdout(), &child.Stderr(), &logged}) {
      EXPECT_THAT(*out, Not(HasSubstr(kPassword))) << c.name;
    }
    std::filesystem::remove_all(dir_ / "log");
    discovery_.Forget("database-clickhouse");
  }
}

TEST_F(PlatformService, TerminationMessagesStayInTheFileAndOnStandardOutput) {
  testsupport::CollectingQueue queue("logstash", "logstash.#");
  ASSERT_TRUE(queue.Ok());
  StartWithDiscovery();
  ASSERT_TRUE(WaitForStdout(kRegistrySuccess)) << child_->Stdout();
  // Shipping is on once a request's line arrives.
  TcpProbe probe(port_);
  // Each question waits for the broker itself, so there is no pause between questions.
  std::string answer;
  const bool shipped = testsupport::Eventually(
      [&] {
        answer = Get(probe, "/api/v1/info?before-sigterm");
        if (answer.find("200 OK") == std::string::npos) return true;  // asserted below
        return queue.WaitForBody("Path=/api/v1/info?before-sigterm", 300ms);
      },
      30s, 0ms);
  ASSERT_THAT(answer, HasSubstr("200 OK"));
  ASSERT_TRUE(shipped) << child_->Stdout() << child_->Stderr();

  EXPECT_EQ(Terminate(), 0) << child_->Stderr();
  const std::string out = child_->Stdout();
  for (const char* component : {"serviceRegistry", "httpServer"}) {
    EXPECT_THAT(out, HasSubstr("message=\"registered hook finished termination in ")) << out;
    EXPECT_THAT(out, HasSubstr("for component: \\\"" + std::string(component) + "\\\"")) << out;
  }
  std::ifstream file(dir_ / "log" / "service.log");
  const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_THAT(logged, HasSubstr("message=\"registered hook finished termination in "));
  // The broker output empties its queue before the process ends, so a termination line shipped
  // would arrive moments after the exit: the queue is given that moment.
  (void)queue.WaitForBody(kHookLine, 3s);
  for (const auto& m : queue.Messages()) EXPECT_THAT(m.body, Not(HasSubstr(kHookLine)));
}

}  // namespace
}  // namespace e2e
