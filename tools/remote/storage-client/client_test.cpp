// The storage client against in-process discovery and storage services: every route, its
// headers and body, and its failures.
#include "tools/remote/storage-client/client.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/fake_discovery.hpp"
#include "tests/support/fake_storage.hpp"
#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/plugin-protocol/authentication.hpp"
#include "tools/server-errors/service_error.hpp"

namespace remote::storage_client {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeDiscovery;
using testsupport::FakeStorage;
using testsupport::RecordedRequest;

// Text handed out in pieces, failing once at the read given (counted from 1; 0: never).
class TextReader final : public http_client::BodyReader {
 public:
  explicit TextReader(std::string text, int fail_at = 0) : text_(std::move(text)), fail_at_(fail_at) {}
  rt::Result<std::size_t> Read(const rt::Context&, char* dst, std::size_t n) override {
    // The counter is raised before the comparison, so the first call counts as 1 and a fail_at of
    // 0 never matches. A failing call still counts but leaves pos_ where it was.
    if (++reads_ == fail_at_) return rt::Fail("disk read error");
    // Each piece is at most 4 bytes, so even a short text takes several reads. "complete content"
    // (16 bytes) comes as four pieces, and a fifth call returns 0 to signal the end.
    const std::size_t take = std::min({n, std::size_t{4}, text_.size() - pos_});
    std::memcpy(dst, text_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  // Counts every call, including the failing one and the call that returns 0.
  int Reads() const { return reads_; }

 private:
  std::string text_;
  int fail_at_;
  int reads_ = 0;
  std::size_t pos_ = 0;
};

// Each test builds its own Fixture, so the storage's recorded requests and the discovery lookups
// belong to that test alone. user_ctx carries the authentication that the identity headers are
// checked against.
struct Fixture {
  FakeStorage storage;
  FakeDiscovery discovery;
  std::shared_ptr<logging::testing::CapturingLogger> log = std::make_shared<logging::testing::CapturingLogger>();
  std::shared_ptr<Client> client;
  rt::Context user_ctx = plugin_protocol::ContextWithAuthentication(rt::Context::Background(),
                                                                    {.id = 7, .username = "ana", .shared = false});

  // The storage's address as discovery gives it: with a path of its own, which routes
  // replace, and a query, which stays.
  explicit Fixture(std::string base_suffix = "/ignored/base?tenant=t1") {
    // Registered under "file-storage", the name the client looks up; Lookups counts GET requests
    // to that name.
    discovery.AddModule("file-storage", storage.Url() + base_suffix);
    auto http = http_client::NewHTTPClientService();
    auto discovery_client =
        discovery_client::NewClient(http, {.Name = "database-clickhouse", .DiscoveryAddress = discovery.Url()});
    // The same module name goes to the discovery client and to the storage client, and the tests
    // expect it back in the Module-Name header.
    client = NewClient(http, discovery_client, "database-clickhouse", {ClientWithLogger(log)});
  }
  // The request the storage saw last, which is the one the call under test sent.
  RecordedRequest Last() const { return storage.Requests().back(); }
  std::size_t Lookups() const { return discovery.Requests("GET", "/api/v1/discovery/file-storage").size(); }
};

// Reads through a 3-byte buffer so the body is put together from many small reads. "file content"
// (12 bytes) takes four reads of 3, then a 0. It stops at the first error or at 0.
std::string ReadAll(Download& d) {
  std::string out;
  char buf[3];
  for (;;) {
    auto got = d.Body->Read(buf, sizeof buf);
    if (!got || *got == 0) break;
    out.append(buf, *got);
  }
  (void)d.Body->Close();
  return out;
}

// The route replaces the discovered address's path "/ignored/base" but keeps its query, and the
// zip flag is appended after it.
TEST(StorageClient, GetFromStorageAsksForTheFileByIdentifierAndStreamsIt) {
  Fixture f;
  f.storage.AddFile("abc", "file content");
  auto got = f.client->GetFromStorage(f.user_ctx, "abc", true);
  ASSERT_TRUE(got) << got.error().Message();
  // 12 is the length of "file content".
  EXPECT_EQ(got->ContentLength, 12);
  EXPECT_EQ(ReadAll(*got), "file content");
  const auto seen = f.Last();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, "/api/module/v1/storage/abc");
  EXPECT_EQ(seen.raw_query, "tenant=t1&zip=true");
  EXPECT_EQ(seen.headers.Get("Module-Name"), "database-clickhouse");
  const plugin_protocol::AuthenticationInfo user{.id = 7, .username = "ana", .shared = false};
  // The header holds the base64 form of the same user that user_ctx was built with.
  EXPECT_EQ(seen.headers.Get("Authentication"), user.ToBase64());
}

TEST(StorageClient, EachRouteSendsItsMethodPathHeadersAndBody) {
  struct Case {
    const char* name;
    std::function<bool(Client&, const rt::Context&)> call;
    std::string method;
    std::string path;
    // True when both identity headers must be present, false when neither may be. Only HealthCheck
    // goes without them.
    bool identity;  // Module-Name and Authentication
    std::string content_type;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"HealthCheck", [](Client& c, const rt::Context& ctx) { return bool(c.HealthCheck(ctx)); }, "GET",
       "/api/health-check", false, "", ""},
      {"GetFileInfo", [](Client& c, const rt::Context& ctx) { return bool(c.GetFileInfo(ctx, "f1")); }, "GET",
       "/api/module/v1/storage-meta/f1", true, "", ""},
      {"MakePermanent", [](Client& c, const rt::Context& ctx) { return bool(c.MakePermanent(ctx, "f1")); }, "POST",
       "/api/module/v1/storage/make-permanent/f1", true, "", ""},
      {"MakeTmp", [](Client& c, const rt::Context& ctx) { return bool(c.MakeTmp(ctx, "f1", 60000000000)); }, "POST",
       "/api/module/v1/storage/make-temporary/f1", true, "application/json; charset=utf-8",
       "{\"TimeToLiveNanoseconds\":60000000000}"},
      {"MoveToStaticStorage",
       [](Client& c, const rt::Context& ctx) {
         // The relative static path appears both at the end of the URL path and in the JSON body,
         // whose keys are in snake case.
         return bool(
             c.MoveToStaticStorage(ctx, {.RelativeStaticPath = "img/logo.png", .BucketName = "b", .FileName = "f1"}));
       },
       "POST", "/api/module/v1/storage/move-to-static/img/logo.png", true, "application/json",
       "{\"relative_static_path\":\"img/logo.png\",\"bucket_name\":\"b\",\"file_name\":\"f1\"}"},
      {"SaveFileToBucket", [](Client& c, const rt::Context& ctx) { return bool(c.SaveFileToBucket(ctx, "f1")); },
       "POST", "/api/module/v1/storage/save-to-bucket/f1", true, "", ""},
      {"UnpackZip", [](Client& c, const rt::Context& ctx) { return bool(c.UnpackZip(ctx, "f1")); }, "POST",
       "/api/module/v1/storage/unpack/f1", true, "", ""},
      {"Delete", [](Client& c, const rt::Context& ctx) { return bool(c.Delete(ctx, "f1")); }, "DELETE",
       "/api/module/v1/storage/f1", true, "", ""},
      {"GetFromStatic", [](Client& c, const rt::Context& ctx) { return bool(c.GetFromStatic(ctx, "f1", false)); },
       "GET", "/api/module/v1/static/f1", true, "", ""},
  };
  // A fresh Fixture per case, so Last is always the request of that case.
  for (const Case& c : cases) {
    Fixture f;
    // The file exists so that routes which need it get a successful answer.
    f.storage.AddFile("f1", "x");
    ASSERT_TRUE(c.call(*f.client, f.user_ctx)) << c.name;
    const auto seen = f.Last();
    EXPECT_EQ(seen.method, c.method) << c.name;
    EXPECT_EQ(seen.path, c.path) << c.name;
    EXPECT_EQ(seen.headers.Has("Module-Name"), c.identity) << c.name;
    EXPECT_EQ(seen.headers.Has("Authentication"), c.identity) << c.name;
    // Routes without a body are expected to send no Content-Type, which reads back as "".
    EXPECT_EQ(seen.headers.Get("Content-Type"), c.content_type) << c.name;
    EXPECT_EQ(seen.body, c.body) << c.name;
  }
}

// The values compared here are the metadata the fake storage returns for "f1".
TEST(StorageClient, OperationsReadTheFileDescription) {
  Fixture f;
  f.storage.AddFile("f1", "x");
  auto meta = f.client->GetFileInfo(f.user_ctx, "f1");
  ASSERT_TRUE(meta) << meta.error().Message();
  EXPECT_EQ(meta->RelativePath, "bucket/f1");
  EXPECT_EQ(meta->BucketName, "bucket");
  EXPECT_EQ(meta->CreateDate, "2024-01-02T03:04:05Z");
  EXPECT_FALSE(meta->IsDirectory);
}

TEST(StorageClient, UploadsAreMultipartFormsWithTheFileFirst) {
  Fixture f;
  auto put =
      f.client->PutFile(f.user_ctx, {.File = std::make_shared<TextReader>("a,b\n1,2\n"), .Filename = "rows \"1\".csv"});
  ASSERT_TRUE(put) << put.error().Message();
  EXPECT_EQ(put->Name, "rows \"1\".csv");
  auto seen = f.Last();
  EXPECT_EQ(seen.path, "/api/module/v1/persistent-storage");
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.headers.Get("Module-Name"), "database-clickhouse");
  EXPECT_TRUE(seen.headers.Get("Content-Type").starts_with("multipart/form-data; boundary="));
  auto parts = f.storage.LastUpload();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[0].filename, "rows \"1\".csv");
  EXPECT_EQ(parts[0].data, "a,b\n1,2\n");

  auto tmp =
      f.client->PutFileTmp(f.user_ctx, {.PutFile = {.File = std::make_shared<TextReader>("tmp"), .Filename = "t.bin"},
                                        .TimeToLiveNanoseconds = 3600000000000});
  ASSERT_TRUE(tmp) << tmp.error().Message();
  seen = f.Last();
  EXPECT_EQ(seen.path, "/api/module/v1/storage");
  // Temporary uploads go to "/api/module/v1/storage" without either identity header, unlike
  // PutFile.
  EXPECT_FALSE(seen.headers.Has("Module-Name"));
  EXPECT_FALSE(seen.headers.Has("Authentication"));
  parts = f.storage.LastUpload();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[0].filename, "t.bin");
  EXPECT_EQ(parts[0].data, "tmp");
  EXPECT_EQ(parts[1].name, "time_to_live_nanoseconds");
  EXPECT_EQ(parts[1].filename, "");
  EXPECT_EQ(parts[1].data, "3600000000000");
}

// A context without a user still gets the Authentication header, but with an empty value.
TEST(StorageClient, AContextWithoutAUserSendsAnEmptyAuthentication) {
  Fixture f;
  ASSERT_TRUE(f.client->MakePermanent(rt::Context::Background(), "f1"));
  const auto seen = f.Last();
  ASSERT_TRUE(seen.headers.Has("Authentication"));
  EXPECT_EQ(seen.headers.Get("Authentication"), "");
}

TEST(StorageClient, AMissingFileIsFileNotFoundForStorageButAStatusErrorForStatic) {
  Fixture f;
  auto missing = f.client->GetFromStorage(f.user_ctx, "nope", false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrFileNotFound()));
  EXPECT_EQ(missing.error().Message(),
            "tools storage_client client Get Do failed: tools discovery_client DiscoveryWrapper Do failed: attempts "
            "ended: file not found");
  // A single request: file-not-found ends the attempts at once.
  EXPECT_EQ(f.storage.Requests().size(), 1u);  // not retried

  auto static_missing = f.client->GetFromStatic(f.user_ctx, "nope", false);
  ASSERT_FALSE(static_missing);
  // The static route reports the 404 as a status error instead, with the fake's empty body after "
  // - response ".
  EXPECT_FALSE(static_missing.error().Is(ErrFileNotFound()));
  EXPECT_EQ(static_missing.error().Message(),
            "tools storage_client client GetFromStatic Do failed: tools discovery_client DiscoveryWrapper Do failed: "
            "attempts ended: tools storage_client client GetFromStatic response failed: status code 404 Not Found - "
            "response ");
}

// A 500 is final as well: one request, and the message carries the status line and the body
// "broken".
TEST(StorageClient, AnotherStatusIsAFinalFailureCarryingTheAnswer) {
  Fixture f;
  f.storage.SetStatus(500, "broken");
  auto info = f.client->GetFileInfo(f.user_ctx, "f1");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().Message(),
            "tools storage_client client GetFileInfo Do failed: tools discovery_client DiscoveryWrapper Do failed: "
            "attempts ended: tools storage_client client GetFileInfo response failed: status code 500 Internal Server "
            "Error - response broken");
  EXPECT_EQ(f.storage.Requests().size(), 1u);
  // Any answer at all is a healthy storage.
  EXPECT_TRUE(f.client->HealthCheck(f.user_ctx));
}

TEST(StorageClient, AStorageThatCannotBeReachedIsTriedThreeTimesWithAFreshAddressEachTime) {
  Fixture f;
  f.storage.Stop();
  auto st = f.client->HealthCheck(f.user_ctx);
  ASSERT_FALSE(st);
  EXPECT_TRUE(
      st.error().Message().starts_with("tools storage_client client HealthCheck Do failed: tools discovery_client "
                                       "DiscoveryWrapper Do failed: attempts ended: tools storage_client client "
                                       "HealthCheck Get failed: "))
      << st.error().Message();
  // 4 lookups: one before the first attempt, then one after each of the three failed attempts.
  EXPECT_EQ(f.Lookups(), 4u);  // the first, then one after each failed attempt
  // Attempts are logged counted from 0, so "[2/3]" is the third and last attempt.
  EXPECT_TRUE(f.log->Contains("DiscoveryWrapper Do failed [2/3]"));
}

// With fail_at=1 the first file read fails before any file byte is taken. The form can therefore
// start over, and because later reads have higher counts, the second attempt reads the whole text.
TEST(StorageClient, AFileThatFailsBeforeGivingAByteIsSentWholeOnTheNextAttempt) {
  Fixture f;
  auto file = std::make_shared<TextReader>("complete content", /*fail_at=*/1);
  auto put = f.client->PutFile(f.user_ctx, {.File = file, .Filename = "c.txt"});
  ASSERT_TRUE(put) << put.error().Message();
  // The first attempt's failure is logged as "[0/3]".
  EXPECT_TRUE(f.log->Contains("DiscoveryWrapper Do failed [0/3]: tools storage_client client PutFile Put failed: "))
      << f.log->Dump();
  EXPECT_TRUE(f.log->Contains("disk read error"));
  auto parts = f.storage.LastUpload();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].data, "complete content");
}

// With fail_at=3, two 4-byte pieces (8 bytes) have already gone out when the read fails.
// Restarting would send the file without its beginning, so the client is expected to give up after
// that one attempt.
TEST(StorageClient, AFileThatFailsPartWayIsNotSentAgainWithoutItsBeginning) {
  Fixture f;
  auto file = std::make_shared<TextReader>("complete content", /*fail_at=*/3);
  auto put = f.client->PutFile(f.user_ctx, {.File = file, .Filename = "c.txt"});
  ASSERT_FALSE(put);
  EXPECT_NE(put.error().Message().find("tools storage_client client PutFile Put failed: "), std::string::npos);
  EXPECT_NE(put.error().Message().find("disk read error"), std::string::npos) << put.error().Message();
  // Two pieces plus the failing read: any further read would mean a second attempt carried on
  // mid-file.
  EXPECT_EQ(file->Reads(), 3);                  // no second attempt read on
  EXPECT_TRUE(f.storage.LastUpload().empty());  // nothing incomplete was stored
  // Only one lookup, so no later attempt was started.
  EXPECT_EQ(f.Lookups(), 1u);
}

TEST(StorageClient, AStorageDiscoveryDoesNotKnowIsA502) {
  FakeDiscovery discovery;  // knows no storage
  auto http = http_client::NewHTTPClientService();
  auto client = NewClient(
      http, discovery_client::NewClient(http, {.Name = "database-clickhouse", .DiscoveryAddress = discovery.Url()}),
      "database-clickhouse", {ClientWithLogger(logging::NoopLogger())});
  // The 300 ms deadline bounds how long the client keeps trying to resolve an address the
  // discovery cannot give. The guard cancels the context when the test ends.
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), 300ms);
  rt::CancelGuard guard(cancel);
  auto st = client->Delete(ctx, "f1");
  ASSERT_FALSE(st);
  EXPECT_TRUE(
      st.error().Message().starts_with("tools storage_client client Delete Do failed: tools discovery_client "
                                       "DiscoveryWrapper Do getURL failed: "));
  // Searches the error's chain for a service error, which carries the HTTP code to report.
  const auto* service_error = server_errors::FindServiceError(st.error());
  ASSERT_NE(service_error, nullptr);
  EXPECT_EQ(service_error->HttpCode, 502);
  EXPECT_EQ(service_error->Message, "file-storage can't be reached");
}

TEST(StorageClient, RefusesToBeBuiltWithoutItsClients) {
  auto http = http_client::NewHTTPClientService();
  // A null HTTP client or a null discovery client is rejected at construction with
  // std::invalid_argument.
  EXPECT_THROW(NewClient(nullptr, discovery_client::NewClient(http, {}), "m"), std::invalid_argument);
  EXPECT_THROW(NewClient(http, nullptr, "m"), std::invalid_argument);
}

}  // namespace
}  // namespace remote::storage_client
