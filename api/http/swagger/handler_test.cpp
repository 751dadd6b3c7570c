#include "api/http/swagger/handler.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/web/engine.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace api::http::swagger {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SourceDir() {
  const char* dir = std::getenv("CONNECTOR_SOURCE_DIR");
  return dir ? dir : ".";
}

class SwaggerRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.GET("/swagger/*any", Serve);
    server_ =
        std::make_unique<web::testing::RunningServer>(web::ServerOptions{}, [this](web::Ctx& c) { engine_.Serve(c); });
  }
  web::Engine engine_;
  std::unique_ptr<web::testing::RunningServer> server_;
};

TEST_F(SwaggerRoute, ServesTheDocumentThePageAndTheStaticFilesWithTheirContentTypes) {
  const std::string dist = SourceDir() + "/third_party/web/node_modules/swagger-ui-dist/";
  struct Case {
    std::string target, content_type, file;  // file: what the body must equal
  };
  const Case cases[] = {
      {"/swagger/doc.json", "application/json; charset=utf-8", SourceDir() + "/docs/doc.json"},
      {"/swagger/index.html", "text/html; charset=utf-8", SourceDir() + "/api/http/swagger/index.html"},
      {"/swagger/swagger-ui.css", "text/css; charset=utf-8", dist + "swagger-ui.css"},
      {"/swagger/swagger-ui-bundle.js", "text/javascript; charset=utf-8", dist + "swagger-ui-bundle.js"},
      {"/swagger/swagger-ui-standalone-preset.js", "text/javascript; charset=utf-8",
       dist + "swagger-ui-standalone-preset.js"},
      {"/swagger/favicon-32x32.png", "image/png", dist + "favicon-32x32.png"},
      {"/swagger/nested/doc.json", "application/json; charset=utf-8", SourceDir() + "/docs/doc.json"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.target);
    auto r = web::testing::Request(server_->Port(), "GET", tc.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->headers.Get("Content-Type"), tc.content_type);
    const std::string expected = ReadFile(tc.file);
    ASSERT_FALSE(expected.empty()) << tc.file;
    EXPECT_TRUE(r->body == expected) << "body differs from " << tc.file;
  }
}

TEST_F(SwaggerRoute, AnythingElseIsNotFoundAndTheFolderLeadsToThePage) {
  for (std::string target :
       {"/swagger/unknown", "/swagger/doc.json.bak", "/swagger/swagger-ui.css.map", "/swagger/../etc/passwd"}) {
    SCOPED_TRACE(target);
    auto r = web::testing::Request(server_->Port(), "GET", target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, "Not Found");
  }
  auto r = web::testing::Request(server_->Port(), "GET", "/swagger/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 301);
  EXPECT_EQ(r->headers.Get("Location"), "/swagger/index.html");
}

TEST_F(SwaggerRoute, PageIsTitledSwaggerUiAndTheDocumentIsOpenApi2WithEmptyInfo) {
  auto page = web::testing::Request(server_->Port(), "GET", "/swagger/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<title>Swagger UI</title>"), std::string::npos);
  EXPECT_NE(page->body.find("doc.json"), std::string::npos);

  auto doc = web::testing::Request(server_->Port(), "GET", "/swagger/doc.json");
  ASSERT_TRUE(doc);
  boost::system::error_code ec;
  auto v = boost::json::parse(doc->body, ec);
  ASSERT_FALSE(ec) << ec.message();
  const auto& o = v.as_object();
  EXPECT_EQ(o.at("swagger").as_string(), "2.0");
  EXPECT_EQ(o.at("info").at("title").as_string(), "");
  EXPECT_EQ(o.at("info").at("version").as_string(), "");
  EXPECT_EQ(o.at("host").as_string(), "");
  EXPECT_EQ(o.at("basePath").as_string(), "");
  // every $ref points at a definition that exists
  const auto& defs = o.at("definitions").as_object();
  std::size_t refs = 0;
  for (std::size_t pos = 0; (pos = doc->body.find("\"#/definitions/", pos)) != std::string::npos; ++refs) {
    pos += 15;
    auto end = doc->body.find('"', pos);
    EXPECT_TRUE(defs.contains(doc->body.substr(pos, end - pos))) << doc->body.substr(pos, end - pos);
  }
  EXPECT_GT(refs, 20u);
  EXPECT_TRUE(defs.contains("server_errors.ResponseError"));
}

}  // namespace
}  // namespace api::http::swagger
