#pragma once
// For the route tests: the plugin routes with the real ClickHouse use case, served over HTTP on
// an ephemeral port, talking to the test ClickHouse server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/http/plugin-api/handler.hpp"
#include "tests/support/services.hpp"
#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace api::http::plugin_api::testing {

struct Field {
  std::string name, value;
};

// `connect_fields` for the test server; `overrides` replace or add fields by name.
std::string ConnectFields(std::vector<Field> overrides = {});
// A JSON string literal.
std::string Quote(std::string_view text);

// The transports every route test that compares them runs over, with the connect fields that
// choose each one: HTTP, native, and native with LZ4-compressed blocks.
struct Transport {
  std::string name;
  std::vector<Field> fields;
};
const std::vector<Transport>& Transports();

// The path of a file in api/http/plugin-api/testdata, and a file's bytes ("" when unreadable).
std::string TestData(const std::string& name);
std::string ReadFile(const std::string& path);

class RouteTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  rt::Result<web::testing::Response> Post(std::string_view path, std::string_view body);
  rt::Result<web::testing::Response> Get(std::string_view path);
  // Runs SQL on the test server over its HTTP interface; fails the test when the server refuses.
  static void Exec(std::string_view sql);
  static std::string QueryText(std::string_view sql);

  std::shared_ptr<logging::testing::CapturingLogger> logger_;
  std::shared_ptr<web::Engine> engine_;
  std::unique_ptr<web::testing::RunningServer> server_;
};

}  // namespace api::http::plugin_api::testing
