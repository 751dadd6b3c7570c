/*
 * Checks the message texts server_errors builds, the JSON answer AnswerFor gives for each kind and
 * for an unhandled error, and that a ServiceError is still found through several wraps. Each
 * expected body ends with the trace id passed to AnswerFor, echoed unchanged.
 */
#include "tools/server-errors/service_error.hpp"

#include <gtest/gtest.h>

#include "tools/server-errors/response_error.hpp"

namespace {

using server_errors::AnswerFor;

// Passed to every AnswerFor call and expected verbatim as the answer's traceID.
const std::string kTrace = "0123456789abcdef0123456789abcdef";

TEST(ServiceError, TextFormsWithAndWithoutSource) {
  EXPECT_EQ(server_errors::BadRequest("received unexpected data types", rt::Error::New("EOF")).Message(),
            "[bad request] - Bad request: received unexpected data types, error: EOF");
  EXPECT_EQ(server_errors::BadGateway("discovery").Message(),
            "[bad gateway] - Bad gateway: discovery can't be reached");
  EXPECT_EQ(server_errors::SqlError("Code: 62. Syntax error").Message(),
            "[sql error] - SQL Error: Code: 62. Syntax error");
}

TEST(ResponseErrorAnswer, FollowsTheKindTable) {
  struct Case {
    rt::Error err;
    std::string json;
  };
  server_errors::ValidationErrors fields;
  // Brace order is Namespace, Key, Condition; the map key orders "errors" in the body, so
  // "ArchiveIDUri.id" comes before "page_name" because 'A' sorts before 'p'.
  fields["page_name"] = {"page_name", "required", ""};
  fields["ArchiveIDUri.id"] = {"ArchiveIDUri.id", "gt", "0"};
  const Case cases[] = {
      // Wrapping text never reaches the answer; the source error does.
      {rt::Error::Wrap(server_errors::BadRequest("received unexpected data types", rt::Error::New("EOF")),
                       "plugin_use_case useCase GetColumns withWrap failed"),
       R"({"code":"bad request","httpCode":400,"title":"Bad request","message":"received unexpected data types",)"
       R"("error":"EOF","traceID":")" +
           kTrace + R"("})"},
      {server_errors::ValidationFailed(fields),
       R"({"code":"validation error","httpCode":400,"title":"Validation request error","message":"validation error",)"
       R"("errors":{"ArchiveIDUri.id":{"key":"gt","condition":"0"},"page_name":{"key":"required","condition":""}},)"
       R"("traceID":")" +
           kTrace + R"("})"},
      {server_errors::SqlError("bad <sql>"),
       R"({"code":"sql error","httpCode":422,"title":"SQL Error","message":"bad \u003csql\u003e","traceID":")" +
           kTrace + R"("})"},
      {server_errors::BadGateway("storage", rt::Error::New("dial tcp: refused")),
       R"({"code":"bad gateway","httpCode":502,"title":"Bad gateway","message":"storage can't be reached",)"
       R"("error":"dial tcp: refused","traceID":")" +
           kTrace + R"("})"},
      {rt::Error::Wrap(rt::Error::New("boom"), "tools x failed"),
       R"({"code":"","httpCode":500,"title":"Unhandled error","message":"internal server error","traceID":")" + kTrace +
           R"("})"},
  };
  for (const auto& c : cases) {
    auto a = AnswerFor(c.err, kTrace);
    // handled is true exactly when a ServiceError sits somewhere in the chain, so the last case
    // must report false.
    EXPECT_EQ(a.handled, server_errors::FindServiceError(c.err) != nullptr);
    EXPECT_EQ(json::Marshal(a.body), c.json) << c.err.Message();
  }
}

TEST(ServiceError, IsFoundUnderSeveralWraps) {
  auto err = rt::Error::Wrap(rt::Error::Wrap(server_errors::BadRequest("m"), "inner"), "outer");
  ASSERT_NE(server_errors::FindServiceError(err), nullptr);
  EXPECT_EQ(server_errors::FindServiceError(err)->HttpCode, 400);
  // Each wrap prefixes "name: " to the message, yet FindServiceError still reaches the innermost
  // value.
  EXPECT_EQ(err.Message(), "outer: inner: [bad request] - Bad request: m");
}

}  // namespace
