/*
 * Tests RestService against real contexts built by MakeCtx and a file-backed logger. It covers how
 * ResponseError shapes the JSON answer and what it logs, and how Bind decodes, trims and validates
 * a JSON body. It also covers how BindUri converts path parameters of nested records and how
 * GetUserLang picks a language. Error texts and answer bodies are compared byte for byte.
 */
#include "tools/rest-service/rest_service.hpp"

#include <gtest/gtest.h>

#include "tools/rest-service/testing/file_logger.hpp"
#include "tools/telemetry/span.hpp"

namespace {

using rest_service::RestService;

struct FieldValue {
  std::string name;
  std::string value;
  static constexpr std::string_view kJsonName = "FieldValue";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &FieldValue::name), json::Field("value", &FieldValue::value));
  }
};
// The comment field is trimmed before its max=5 rule is checked, which the Bind cases rely on.
struct GetColumnsRequest {
  std::optional<std::vector<FieldValue>> connect_fields;
  std::optional<std::vector<FieldValue>> query_fields;
  std::string comment;
  static constexpr std::string_view kJsonName = "GetColumnsRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &GetColumnsRequest::connect_fields),
                        json::Field("query_fields", &GetColumnsRequest::query_fields),
                        json::Field("comment", &GetColumnsRequest::comment).Mod("trim").Binding("max=5"));
  }
};

// Builds a POST request with the given body and context, so tests can attach a span and read the
// answer back.
std::unique_ptr<web::Ctx> MakeCtx(std::string body = {}, rt::Context ctx = rt::Context::Background()) {
  web::Request r;
  r.method = "POST";
  r.SetTarget("/api/v1/get-columns");
  r.body = std::move(body);
  return std::make_unique<web::Ctx>(std::move(r), std::move(ctx));
}

json::Value ParseBody(const web::Ctx& c) {
  json::Value v;
  EXPECT_TRUE(json::Unmarshal(c.ResponseBody(), v)) << c.ResponseBody();
  return v;
}

// Each test gets its own log file, so Lines() shows only what that test's service logged.
class RestServiceTest : public ::testing::Test {
 protected:
  rest_service::testing::FileLogger log_;
  RestService svc_{log_.Logger()};
};

TEST_F(RestServiceTest, AnswersTheServiceErrorFoundUnderWraps) {
  auto [ctx, span] = telemetry::StartSpan(rt::Context::Background(), "test");
  auto c = MakeCtx({}, ctx);
  // The BadRequest sits one wrap deep, so the answer must come from the service error found inside
  // the chain, not from the outer text.
  auto err = rt::Error::Wrap(server_errors::BadRequest("received unexpected data types", rt::Error::New("EOF")),
                             "plugin_use_case useCase GetColumns withWrap failed");
  svc_.ResponseError(*c, err);
  EXPECT_TRUE(c->IsAborted());
  EXPECT_EQ(c->ResponseStatus(), 400);
  EXPECT_EQ(c->ResponseHeaders().Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(c->ResponseBody(),
            R"({"code":"bad request","httpCode":400,"title":"Bad request","message":"received unexpected data types",)"
            R"("error":"EOF","traceID":")" +
                span->Context().TraceIdHex() + R"("})");
  // The error attached to the context is the whole wrapped error, not the inner service error.
  ASSERT_EQ(c->Errors().size(), 1u);
  EXPECT_EQ(c->Errors()[0].Message(), err.Message());
  EXPECT_TRUE(log_.Lines().empty()) << "a ServiceError is logged by the request logger only";
}

TEST_F(RestServiceTest, AnswersOtherErrorsWith500AndLogsThemOnce) {
  auto [ctx, span] = telemetry::StartSpan(rt::Context::Background(), "test");
  auto c = MakeCtx({}, ctx);
  svc_.ResponseError(*c, rt::Error::Wrap(rt::Error::New("dial tcp: refused"), "tools x failed"));
  EXPECT_EQ(c->ResponseStatus(), 500);
  const std::string trace = span->Context().TraceIdHex();
  // The answer has a generic message and no "error" field; the cause appears only in the log line.
  EXPECT_EQ(c->ResponseBody(),
            R"({"code":"","httpCode":500,"title":"Unhandled error","message":"internal server error",)"
            R"("traceID":")" +
                trace + R"("})");
  auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("error"), std::string::npos) << lines[0];
  // The logged message joins the wrap chain with ": ", outer text first.
  EXPECT_NE(lines[0].find("tools x failed: dial tcp: refused"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(trace), std::string::npos) << "log line and answer share the trace id: " << lines[0];
}

TEST_F(RestServiceTest, WithoutATraceTheTraceIdIsZeros) {
  auto c = MakeCtx();
  svc_.ResponseError(*c, server_errors::SqlError("x"));
  // Without a span the trace id is 32 zero characters.
  EXPECT_EQ(*ParseBody(*c).Get<json::Object>()->at("traceID").Get<std::string>(), std::string(32, '0'));
}

TEST_F(RestServiceTest, BindDecodesTransformsAndValidates) {
  struct Case {
    std::string name;
    std::string body;
    std::string error;  // empty: binds
  };
  // Decode failures keep the decoder's text as the error part: an empty body gives EOF and a
  // cut-off one gives unexpected EOF. Keys match regardless of case, unknown keys are ignored, and
  // a second JSON value is never read. "  12345  " trims to five characters and passes, while
  // "123456" fails validation under the Bind Validate wrap.
  const Case cases[] = {
      {"empty body", "", "[bad request] - Bad request: received unexpected data types, error: EOF"},
      {"list given as text", R"({"connect_fields":"x"})",
       "[bad request] - Bad request: received unexpected data types, error: json: cannot unmarshal string into "
       "struct field GetColumnsRequest.connect_fields of type []FieldValue"},
      {"truncated", R"({"connect_fields":[)",
       "[bad request] - Bad request: received unexpected data types, error: unexpected EOF"},
      {"lone surrogate", R"({"comment":"\ud800"})",
       "[bad request] - Bad request: received unexpected data types, error: invalid string escape '\\ud800' at "
       "offset 12 (a leading surrogate that no trailing surrogate follows)"},
      {"unknown key and a second value", R"({"Connect_Fields":[{"name":"host","value":"h"}],"x":1} {"y")", ""},
      {"transformed before validated", R"({"comment":"  12345  "})", ""},
      {"too long", R"({"comment":"123456"})",
       "rest_service service Bind Validate failed: [validation error] - Validation request error: validation error"},
  };
  for (const auto& c : cases) {
    auto ctx = MakeCtx(c.body);
    GetColumnsRequest req;
    auto s = svc_.Bind(*ctx, req);
    if (c.error.empty()) {
      EXPECT_TRUE(s) << c.name << ": " << s.error().Message();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().Message(), c.error) << c.name;
      // Every failure, whether from decoding or validation, keeps a ServiceError in its chain,
      // which ResponseError uses to choose the answer.
      EXPECT_NE(server_errors::FindServiceError(s.error()), nullptr);
    }
  }
  // "Connect_Fields" and "NAME" still bind, the absent list stays unset rather than empty, and "
  // ab " is trimmed to "ab".
  auto ctx = MakeCtx(R"({"Connect_Fields":[{"NAME":"host","value":"h"}],"comment":" ab "})");
  GetColumnsRequest req;
  ASSERT_TRUE(svc_.Bind(*ctx, req));
  ASSERT_TRUE(req.connect_fields);
  EXPECT_EQ(req.connect_fields->at(0).name, "host");
  EXPECT_FALSE(req.query_fields.has_value());
  EXPECT_EQ(req.comment, "ab");
}

struct ArchiveIDUri {
  std::int64_t id = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("id", &ArchiveIDUri::id).Name("ID").Uri("id").Binding("required,gt=0"));
  }
};
// The id comes through an embedded record, so BindUri has to descend into it, and its validation
// key carries the "ArchiveIDUri." prefix.
struct PageUri {
  ArchiveIDUri archive;
  std::int32_t page_name = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Embedded("ArchiveIDUri", &PageUri::archive),
                        json::Field("page_name", &PageUri::page_name).Uri("page_name").Binding("required,gt=0"));
  }
};

TEST_F(RestServiceTest, BindUriConvertsPathParametersAndValidates) {
  struct Case {
    std::string id;
    std::string page;
    std::string answer;  // empty: binds
  };
  // Empty or zero values reach validation as 0 and fail required, while -1 fails gt=0. "x" fails
  // conversion, and 3000000000 exceeds page_name's int32 maximum of 2147483647, so it fails
  // conversion as out of range.
  const Case cases[] = {
      {"7", "2", ""},
      {"7", "", R"({"page_name":{"key":"required","condition":""}})"},
      {"0", "-1", R"({"ArchiveIDUri.id":{"key":"required","condition":""},"page_name":{"key":"gt","condition":"0"}})"},
      {"x", "1", "strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"1", "3000000000", "strconv.ParseInt: parsing \"3000000000\": value out of range"},
  };
  for (const auto& c : cases) {
    auto ctx = MakeCtx();
    // Both parameters are present in every case, even when empty, so an empty value is converted
    // to 0 instead of being left unmatched.
    ctx->SetRoute("/api/v1/archive/:id/page/:page_name", {{"id", c.id}, {"page_name", c.page}}, nullptr);
    PageUri uri;
    auto s = svc_.BindUri(*ctx, uri);
    if (c.answer.empty()) {
      ASSERT_TRUE(s) << s.error().Message();
      EXPECT_EQ(uri.archive.id, 7);
      EXPECT_EQ(uri.page_name, 2);
      continue;
    }
    ASSERT_FALSE(s) << c.id << "/" << c.page;
    const auto* se = server_errors::FindServiceError(s.error());
    ASSERT_NE(se, nullptr);
    // Validation failures carry the per-field table and the BindUri Validate wrap; conversion
    // failures are bad requests with the strconv-style text as their source.
    if (se->Type == server_errors::ServiceErrorType::ValidationError) {
      EXPECT_EQ(se->Errors.text, c.answer);
      EXPECT_TRUE(s.error().Message().starts_with("rest_service service BindUri Validate failed: "));
    } else {
      EXPECT_EQ(se->Message, "received unexpected data types");
      EXPECT_EQ(se->SourceError.Message(), c.answer);
    }
  }
}

TEST_F(RestServiceTest, GetUserLangTakesTheMostPreferredBaseLanguage) {
  struct Case {
    std::optional<std::string> header;
    std::string want;
    int status;  // of an answer written by GetUserLang; 200 when none
  };
  // In "de;q=0.2, pt-BR", pt-BR has weight 1000 and comes first. "*" alone leaves no language, and
  // q=5 is malformed, so it is answered with 500.
  const Case cases[] = {
      {"en-US,en;q=0.9", "en", 200},
      {"ru-RU,en;q=0.8", "ru", 200},
      {"de;q=0.2, pt-BR", "pt", 200},
      {std::nullopt, "", 200},
      {"*", "", 200},
      {"en;q=5", "", 500},
  };
  for (const auto& c : cases) {
    auto ctx = MakeCtx();
    if (c.header) ctx->MutableReq().headers.Set("Accept-Language", *c.header);
    EXPECT_EQ(svc_.GetUserLang(*ctx), c.want) << c.header.value_or("(absent)");
    EXPECT_EQ(ctx->ResponseStatus(), c.status);
    // Only a malformed header causes GetUserLang to write a response.
    EXPECT_EQ(ctx->Written(), c.status != 200);
  }
  auto ctx = MakeCtx();
  ctx->MutableReq().headers.Add("Accept-Language", "de;q=0.5");
  ctx->MutableReq().headers.Add("Accept-Language", "fr;q=0.9");
  EXPECT_EQ(svc_.GetUserLang(*ctx), "fr") << "field lines of one list header are one list";
}

}  // namespace
