/*
 * Builds the fixture behind the route tests: each test gets a fresh capturing logger, plugin
 * service, use case and web engine, served by a running test server that Post and Get call over
 * HTTP. Static helpers run SQL straight against the test ClickHouse server's HTTP port.
 * ConnectFields and Quote build the connect_fields JSON the requests carry, and TestData and
 * ReadFile load golden files.
 */
#include "api/http/plugin-api/testing/route_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "internal/database-clickhouse/plugin-service/plugin_service.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "tools/json/writer.hpp"
#include "tools/runtime/task_pool.hpp"

namespace api::http::plugin_api::testing {

std::string Quote(std::string_view text) {
  std::string out;
  json::AppendString(out, text);
  return out;
}

// Built once on first call; both native entries set http-port to "1", and the lz4 one also adds a
// dsn-parameters field, which ConnectFields appends.
const std::vector<Transport>& Transports() {
  static const std::vector<Transport> transports = {
      {"http", {}},
      {"native", {{"http-port", "1"}}},
      {"native with lz4", {{"http-port", "1"}, {"dsn-parameters", "?compress=lz4"}}},
  };
  return transports;
}

std::string TestData(const std::string& name) {
  const char* dir = std::getenv("CONNECTOR_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/api/http/plugin-api/testdata/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each override replaces the value of every default with its name, or is appended when none
// matches; e.g. {"password","wrong"} keeps six fields, while {"dsn-parameters","?compress=lz4"}
// makes a seventh at the end.
std::string ConnectFields(std::vector<Field> overrides) {
  std::vector<Field> fields = {
      {"host", testsupport::ServiceValue("CLICKHOUSE_HOST")},
      {"native-port", testsupport::ServiceValue("CLICKHOUSE_TCP_PORT")},
      {"http-port", testsupport::ServiceValue("CLICKHOUSE_HTTP_PORT")},
      {"database", "default"},
      {"login", "default"},
      {"password", ""},
  };
  for (auto& o : overrides) {
    bool replaced = false;
    for (auto& f : fields) {
      if (f.name == o.name) {
        f.value = o.value;
        replaced = true;
      }
    }
    if (!replaced) fields.push_back(o);
  }
  std::string out = "[";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"name\":" + Quote(fields[i].name) + ",\"value\":" + Quote(fields[i].value) + "}";
  }
  return out + "]";
}

// The logger is created first so the service, use case and handler all share it, which lets tests
// check what any layer logged.
void RouteTest::SetUp() {
  logger_ = std::make_shared<logging::testing::CapturingLogger>();
  auto service = std::make_shared<database_clickhouse::plugin_service::PluginService>(logger_);
  auto use_case = std::make_shared<database_clickhouse::plugin_use_case::UseCase>(service, logger_, "1.2.3",
                                                                                  std::make_shared<rt::TaskPool>(4));
  auto rest = std::make_shared<rest_service::RestService>(logger_);
  engine_ = std::make_shared<web::Engine>();
  Register(*engine_, NewHandler(rest, use_case, logger_));
  server_ = std::make_unique<web::testing::RunningServer>(web::ServerOptions{},
                                                          [engine = engine_](web::Ctx& c) { engine->Serve(c); });
}

// server_ is still null if SetUp stopped before creating it.
void RouteTest::TearDown() {
  if (server_) (void)server_->Stop();
}

rt::Result<web::testing::Response> RouteTest::Post(std::string_view path, std::string_view body) {
  return web::testing::Request(server_->Port(), "POST", path, body, "Content-Type: application/json\r\n");
}

rt::Result<web::testing::Response> RouteTest::Get(std::string_view path) {
  return web::testing::Request(server_->Port(), "GET", path);
}

// Talks to the ClickHouse HTTP port rather than the route server, so it can be static; the body
// comes back as-is, e.g. "1\n" for a count, and is empty when the request fails.
std::string RouteTest::QueryText(std::string_view sql) {
  const auto port = static_cast<std::uint16_t>(std::stoi(testsupport::ServiceValue("CLICKHOUSE_HTTP_PORT")));
  auto resp = web::testing::Request(port, "POST", "/", sql);
  EXPECT_TRUE(resp) << sql;
  if (!resp) return {};
  EXPECT_EQ(resp->status, 200) << sql << ": " << resp->body;
  return resp->body;
}

void RouteTest::Exec(std::string_view sql) { (void)QueryText(sql); }

}  // namespace api::http::plugin_api::testing
