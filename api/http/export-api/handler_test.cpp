/*
 * Drives the export and archive routes over a real HTTP server. TestExporter keeps archives in
 * memory and turns rows into text, and PatternStream produces generated bytes while recording how
 * much was read and whether it was closed. Each test serves a handler with a use case through
 * ExportRoutes, posts requests, and checks status, headers, JSON error fields, what the exporter
 * stored, stream closing and captured log records. Raw connections cover answers that break off
 * and backpressure on large streams.
 */
#include "api/http/export-api/handler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <map>
#include <mutex>
#include <thread>

#include "internal/database-clickhouse/plugin-service/plugin_service.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "internal/plugin-use-case/column_number_mismatch_error.hpp"
#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/runtime/task_pool.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace api::http::export_api {
namespace {

using plugin_use_case::ByteStream;

// What happened to a stream the handler was given.
struct StreamLog {
  // Atomic because the server's thread updates these while the test thread reads them.
  std::atomic<std::size_t> bytes_read{0};
  std::atomic<bool> closed{false};
};

// `size` bytes of a repeating pattern, made as they are read; fails after `fail_after` bytes
// when set, and fails to close when told so.
class PatternStream final : public ByteStream {
 public:
  PatternStream(std::size_t size, std::shared_ptr<StreamLog> log, std::optional<std::size_t> fail_after = std::nullopt,
                bool close_fails = false)
      : size_(size), log_(std::move(log)), fail_after_(fail_after), close_fails_(close_fails) {}
  // Each read continues the pattern from bytes_read. With size 100 and a 64-byte buffer, the first
  // read gives 64 bytes, the next 36, then 0 for the end.
  rt::Result<std::size_t> Read(std::span<char> buffer) override {
    const std::size_t done = log_->bytes_read.load();
    // The check comes before any bytes are produced, so a read starting at or past fail_after
    // fails with no data. A read starting below it is not cut short at fail_after.
    if (fail_after_ && done >= *fail_after_) return rt::Fail("storage read: connection reset");
    const std::size_t n = std::min(buffer.size(), size_ - done);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>('a' + (done + i) % 26);
    log_->bytes_read += n;
    return n;
  }
  rt::Status Close() override {
    log_->closed = true;
    if (close_fails_) return rt::Fail("storage close: broken pipe");
    return {};
  }

 private:
  std::size_t size_;
  std::shared_ptr<StreamLog> log_;
  std::optional<std::size_t> fail_after_;
  bool close_fails_;
};

// Byte i is 'a' + i % 26, the same bytes PatternStream yields for size bytes, so a streamed body
// can be compared whole.
std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

// An exporter over memory: exports are the rows as text, one line each; archives are maps of
// pages. Rows must have as many values as there are columns.
class TestExporter final : public plugin_use_case::ExporterInterface {
 public:
  // Interface
  rt::Status CheckConnection(const rt::Context&, const plugin_protocol::ConnectRequest&) override { return {}; }
  rt::Result<plugin_protocol::GetColumnsResponse> GetColumns(const rt::Context&,
                                                             const plugin_protocol::GetColumnsRequest&) override {
    return plugin_protocol::GetColumnsResponse{};
  }
  plugin_protocol::InfoResponse Info(const rt::Context&) override { return {}; }
  plugin_use_case::LoadDataQueues LoadData(const rt::Context&, const plugin_protocol::LoadDataRequest&) override {
    return {};
  }

  // ExporterInterface
  rt::Result<std::string> CreateArchive(const rt::Context&) override {
    // Checked before anything is stored, so a failed create leaves no archive behind.
    if (fail_create) return rt::Fail("storage: quota exceeded");
    std::lock_guard lock(mu);
    // Ids follow the count of archives: the first is "a1", the second "a2". archives[id] creates
    // the archive with no pages.
    const std::string id = "a" + std::to_string(archives.size() + 1);
    archives[id];
    return id;
  }
  rt::Result<std::unique_ptr<ByteStream>> DownloadArchive(const rt::Context&, const std::string& id) override {
    std::lock_guard lock(mu);
    if (!archives.contains(id)) {
      // Wrapped once, so the handler's direct cause is the sentinel itself and its text appears in
      // the answer.
      return rt::Fail(rt::Error::Wrap(plugin_use_case::ErrArchiveNotExistOrInUse(), "storage lookup " + id));
    }
    return std::unique_ptr<ByteStream>(
        std::make_unique<PatternStream>(download_size, download_log, download_fail_after, download_close_fails));
  }
  rt::Result<std::unique_ptr<ByteStream>> Export(const rt::Context& ctx,
                                                 plugin_use_case::ExportParams params) override {
    auto text = Consume(ctx, params);
    if (!text) return rt::Fail(text.error());
    // With export_size set, the rows' text is dropped and a large stream returned. Otherwise the
    // text is kept in export_text and an empty stream returned, so tests check export_text, not
    // the body.
    if (export_size > 0) return std::unique_ptr<ByteStream>(std::make_unique<PatternStream>(export_size, export_log));
    export_text = *text;
    return std::unique_ptr<ByteStream>(std::make_unique<PatternStream>(0, export_log));
  }
  rt::Status ExportToArchive(const rt::Context& ctx, const plugin_use_case::ArchiveParams& archive,
                             plugin_use_case::ExportParams params) override {
    {
      std::lock_guard lock(mu);
      // The bare sentinel is returned, so the handler's answer has no cause and no error field.
      if (!archives.contains(archive.ID)) return rt::Fail(plugin_use_case::ErrArchiveNotExistOrInUse());
    }
    auto text = Consume(ctx, params);
    // Wrapping does not hide a column mismatch, because the handler looks for it through the
    // chain.
    if (!text) return rt::Fail(rt::Error::Wrap(text.error(), "archive page"));
    std::lock_guard lock(mu);
    archives[archive.ID][archive.NewPageName] = *text;
    return {};
  }

  // The columns as "name:type" and each row as a line of JSON, until the queue closes.
  rt::Result<std::string> Consume(const rt::Context& ctx, plugin_use_case::ExportParams& params) {
    std::string text;
    for (const auto& c : params.ColumnsInfo) text += c.Name + ":" + c.ColumnType + " ";
    text += "\n";
    plugin_use_case::ExportRow row;
    // Stops when the queue is closed or the context is done.
    while (params.RowsChan.Recv(ctx, row) == rt::ChanStatus::Ok) {
      // Checked before the row is added. In the mismatch test, [2,"b",true] gives expected 2 and
      // actual 3, and the third row is never read.
      if (row.size() != params.ColumnsInfo.size()) {
        return rt::Fail(rt::Error::Wrap(
            plugin_use_case::ColumnNumberMismatchError{
                .NumOfColumnsExpected = static_cast<std::int64_t>(params.ColumnsInfo.size()),
                .NumOfColumnsActual = static_cast<std::int64_t>(row.size())}
                .ToError(),
            "test exporter row"));
      }
      // Re-marshalled, so spacing in the body is dropped: [2, null] becomes [2,null].
      text += json::Marshal(row) + "\n";
    }
    return text;
  }

  // Guards archives, which the handler's threads and the test both touch.
  std::mutex mu;
  std::map<std::string, std::map<std::string, std::string>> archives;
  std::string export_text;
  // Zero keeps the rows' text path.
  std::size_t export_size = 0;  // a large export of this many pattern bytes instead of the rows' text
  std::shared_ptr<StreamLog> export_log = std::make_shared<StreamLog>();
  // Default size of a downloaded archive.
  std::size_t download_size = 100;
  // Unset means the download stream never fails to read.
  std::optional<std::size_t> download_fail_after;
  bool download_close_fails = false;
  std::shared_ptr<StreamLog> download_log = std::make_shared<StreamLog>();
  // Makes CreateArchive fail before any archive is stored.
  bool fail_create = false;
};

class ExportRoutes : public ::testing::Test {
 protected:
  // Must run once per test before Post. The handler is registered on engine_, and the running
  // server passes each request to engine_.Serve.
  void Serve(std::shared_ptr<plugin_use_case::Interface> use_case) {
    auto handler = NewHandler(std::make_shared<rest_service::RestService>(logger_), std::move(use_case), logger_);
    Register(engine_, handler);
    server_ =
        std::make_unique<web::testing::RunningServer>(web::ServerOptions{}, [this](web::Ctx& c) { engine_.Serve(c); });
  }
  // Sends one request to this test's server and returns the whole response.
  rt::Result<web::testing::Response> Post(std::string_view path, std::string_view body = {}) {
    return web::testing::Request(server_->Port(), "POST", path, body);
  }
  // The error answer's body parsed as a JSON object. boost::json throws when the body is not an
  // object.
  static boost::json::object ErrorOf(const web::testing::Response& r) { return boost::json::parse(r.body).as_object(); }

  std::shared_ptr<logging::testing::CapturingLogger> logger_ = std::make_shared<logging::testing::CapturingLogger>();
  web::Engine engine_;
  std::unique_ptr<web::testing::RunningServer> server_;
};

// Two columns, id:Int64 and title:String, so every row must have exactly two values.
const std::string kColumns = R"([{"name":"id","column_type":"Int64"},{"name":"title","column_type":"String"}])";

// Bodies include invalid JSON, an empty body and odd archive ids, yet all get 501 and an empty
// body. The capability check comes before any binding or reading, and nothing is logged.
TEST_F(ExportRoutes, WithTheClickHouseUseCaseEveryRouteAnswers501WithAnEmptyBody) {
  auto logger = logging::NoopLogger();
  Serve(std::make_shared<database_clickhouse::plugin_use_case::UseCase>(
      std::make_shared<database_clickhouse::plugin_service::PluginService>(logger), logger, "1.0.0",
      std::make_shared<rt::TaskPool>(1)));
  // Each pair is a path and the body posted to it.
  const std::pair<std::string, std::string> requests[] = {
      {"/api/v1/export", kColumns + "[1,\"a\"]"},
      {"/api/v1/export", "not json at all"},
      {"/api/v1/export", ""},
      {"/api/v1/archive", ""},
      {"/api/v1/archive/7/page-1/export", kColumns},
      {"/api/v1/archive/%20/x/export", "{"},
      {"/api/v1/archive/7/download", ""},
      {"/api/v1/archive/no-such-archive/download", "[]"},
  };
  for (const auto& [path, body] : requests) {
    SCOPED_TRACE(path + " " + body);
    auto r = Post(path, body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 501);
    EXPECT_EQ(r->body, "");
  }
  EXPECT_TRUE(logger_->Records().empty()) << logger_->Dump();
}

// Rows separated by a newline, CRLF, a tab and trailing spaces are all read as separate values.
TEST_F(ExportRoutes, ExportStreamsTheUseCasesFileWithItsHeadersAndClosesIt) {
  auto exporter = std::make_shared<TestExporter>();
  Serve(exporter);
  // Two rows after the column list, each separated by different whitespace.
  auto r = Post("/api/v1/export", kColumns + "\n[1,\"a\"]\r\n\t[2, null]  ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->headers.Get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r->headers.Get("Cache-Control"), "no-cache");
  EXPECT_TRUE(r->chunked);
  EXPECT_EQ(exporter->export_text, "id:Int64 title:String \n[1,\"a\"]\n[2,null]\n");
  // The empty stream was closed after it was copied.
  EXPECT_TRUE(exporter->export_log->closed);
  EXPECT_TRUE(logger_->Records().empty()) << logger_->Dump();
}

// With no rows the reader closes the queue at once, and Consume writes only the column line.
TEST_F(ExportRoutes, AColumnListWithoutRowsGivesTheUseCaseAClosedQueue) {
  auto exporter = std::make_shared<TestExporter>();
  Serve(exporter);
  auto r = Post("/api/v1/export", kColumns);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(exporter->export_text, "id:Int64 title:String \n");
}

// Five bodies fail the column list in turn: empty, an object, a list of numbers, a numeric name
// and truncated JSON. None reaches the use case.
TEST_F(ExportRoutes, ABodyThatDoesNotStartWithAColumnListIsABadRequest) {
  auto exporter = std::make_shared<TestExporter>();
  Serve(exporter);
  // Creates a1 so the archive path exists and the last check can look up its pages.
  ASSERT_TRUE(Post("/api/v1/archive"));  // archive a1
  for (const std::string path : {"/api/v1/export", "/api/v1/archive/a1/p/export"}) {
    for (const std::string body : {"", "{\"name\":\"id\"}", "[1,2]", "[{\"name\":1}]", "[{"}) {
      SCOPED_TRACE(path + " " + body);
      auto r = Post(path, body);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 400);
      const auto e = ErrorOf(*r);
      EXPECT_EQ(e.at("code").as_string(), "bad request");
      EXPECT_EQ(e.at("title").as_string(), "Bad request");
      EXPECT_EQ(e.at("message").as_string(), "invalid json format");
      EXPECT_FALSE(e.at("error").as_string().empty());
    }
  }
  EXPECT_TRUE(exporter->export_text.empty());
  EXPECT_TRUE(exporter->archives.at("a1").empty());
}

// The second value is an object, so the reader fails after one row. The joined error is neither a
// mismatch nor the archive sentinel, so the answer is a generic 500 with the decode text logged.
TEST_F(ExportRoutes, ARowThatIsNoListIsAnsweredWithTheCombinedError) {
  auto exporter = std::make_shared<TestExporter>();
  Serve(exporter);
  auto r = Post("/api/v1/export", kColumns + R"([1,"a"] {"id":2})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(ErrorOf(*r).at("title").as_string(), "Unhandled error");
  EXPECT_TRUE(logger_->Contains(
      "plugin_api - getRowsChan Decode failed: json: cannot unmarshal object into value of type []interface {}"))
      << logger_->Dump();
  // The stream the use case handed over with the failure is closed all the same.
  EXPECT_TRUE(exporter->export_log->closed);
}

// The second row has three values, and both routes answer with the mismatch's own text.
TEST_F(ExportRoutes, ARowWithMoreValuesThanColumnsIsAMismatch) {
  auto exporter = std::make_shared<TestExporter>();
  Serve(exporter);
  ASSERT_TRUE(Post("/api/v1/archive"));
  for (const std::string path : {"/api/v1/export", "/api/v1/archive/a1/p/export"}) {
    SCOPED_TRACE(path);
    // Three rows; the middle one has one value too many.
    auto r = Post(path, kColumns + R"([1,"a"] [2,"b",true] [3,"c"])");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    const auto e = ErrorOf(*r);
    EXPECT_EQ(e.at("message").as_string(), "num of expected and actual columns mismatch");
    EXPECT_EQ(e.at("error").as_string(), "got row with 3 columns, but expected 2");
  }
}

// Creates a1, then exports one row into a page named in the path.
TEST_F(ExportRoutes, ExportToArchiveStoresThePageAndAnswersAnEmpty200) {
  auto exporter = std::make_shared<TestExporter>();
  Serve(exporter);
  auto created = Post("/api/v1/archive");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200);
  EXPECT_EQ(created->body, R"({"id":"a1"})");
  // The path segment first%20page is stored under "first page", so the bound page name arrives
  // decoded.
  auto r = Post("/api/v1/archive/a1/first%20page/export", kColumns + R"([7,"x"])");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "");
  // The page holds the column line and the single row.
  EXPECT_EQ(exporter->archives.at("a1").at("first page"), "id:Int64 title:String \n[7,\"x\"]\n");
}

// Both routes meet a missing archive zz. The download error wraps the sentinel once, and the
// export error is the sentinel itself.
TEST_F(ExportRoutes, AnArchiveThatDoesNotExistIsABadRequestNamingTheDirectCause) {
  auto exporter = std::make_shared<TestExporter>();
  Serve(exporter);
  struct Case {
    std::string path;
    std::string error;  // the direct cause's text; absent when there is none
  };
  const Case cases[] = {
      {"/api/v1/archive/zz/download", "archive not exist or in use"},  // wrapped once: the sentinel is the cause
      {"/api/v1/archive/zz/p/export", ""},                             // the sentinel itself: no cause
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Post(c.path, kColumns);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    const auto e = ErrorOf(*r);
    EXPECT_EQ(e.at("message").as_string(), "archive with provided id not exist or in use");
    if (c.error.empty()) {
      EXPECT_FALSE(e.contains("error"));
    } else {
      EXPECT_EQ(e.at("error").as_string(), c.error);
    }
  }
}

// 100,000 bytes take several reads, and the chunked body must match the pattern byte for byte.
TEST_F(ExportRoutes, DownloadStreamsTheArchiveAndClosesIt) {
  auto exporter = std::make_shared<TestExporter>();
  exporter->download_size = 100'000;
  Serve(exporter);
  ASSERT_TRUE(Post("/api/v1/archive"));
  auto r = Post("/api/v1/archive/a1/download");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->headers.Get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r->headers.Get("Cache-Control"), "no-cache");
  EXPECT_TRUE(r->chunked);
  EXPECT_EQ(r->body, Pattern(100'000));
  EXPECT_TRUE(exporter->download_log->closed);
}

// After 64 KiB the stream fails to read and then fails to close. The client gets exactly the bytes
// sent before the failure and then a broken connection, and both failures are logged.
TEST_F(ExportRoutes, ACopyThatFailsHalfWayBreaksTheAnswerOffIsLoggedAndStillClosesTheStream) {
  auto exporter = std::make_shared<TestExporter>();
  exporter->download_size = 1 << 20;
  exporter->download_fail_after = 64 * 1024;
  exporter->download_close_fails = true;
  Serve(exporter);
  ASSERT_TRUE(Post("/api/v1/archive"));
  // A raw connection lets the test see the answer break off, which Post does not show.
  web::testing::Connection conn(server_->Port());
  ASSERT_TRUE(conn.Send("POST /api/v1/archive/a1/download HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n"));
  auto head = conn.ReadHead();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  std::size_t received = 0;
  rt::Result<std::string> part;
  for (;;) {
    part = conn.ReadSome();
    if (!part || part->empty()) break;
    received += part->size();
  }
  // Equal to fail_after, since reads that start below it are not cut short.
  EXPECT_EQ(received, 64u * 1024);
  // The answer breaks off instead of ending like a whole file.
  EXPECT_FALSE(part);
  EXPECT_TRUE(exporter->download_log->closed);
  EXPECT_TRUE(logger_->Contains("plugin_api Export Copy failed: storage read: connection reset")) << logger_->Dump();
  EXPECT_TRUE(logger_->Contains("plugin_api Export Close failed: storage close: broken pipe")) << logger_->Dump();
}

// A 64 MiB export is read slowly by the client. After one part and a 200 ms pause, less than half
// has left the stream, so the handler copies as the client reads.
TEST_F(ExportRoutes, ALargeExportIsStreamedNotHeldWhole) {
  constexpr std::size_t kSize = 64u << 20;
  auto exporter = std::make_shared<TestExporter>();
  exporter->export_size = kSize;
  Serve(exporter);
  // A 60-second timeout allows for draining 64 MiB.
  web::testing::Connection conn(server_->Port(), std::chrono::seconds(60));
  const std::string body = kColumns + "[1,\"a\"]";
  ASSERT_TRUE(conn.Send("POST /api/v1/export HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body));
  auto head = conn.ReadHead();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  auto first = conn.ReadSome();
  ASSERT_TRUE(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // While the client holds back, the handler can be no further ahead than the socket buffers.
  EXPECT_LT(exporter->export_log->bytes_read.load(), kSize / 2);
  std::size_t received = first->size();
  for (;;) {
    auto part = conn.ReadSome();
    ASSERT_TRUE(part);
    if (part->empty()) break;
    received += part->size();
  }
  // All bytes still arrive once the client reads on.
  EXPECT_EQ(received, kSize);
  EXPECT_TRUE(exporter->export_log->closed);
}

// The use case's failure is not one the handler maps, so the answer is 500 and the error text is
// logged.
TEST_F(ExportRoutes, CreateArchiveAnswersTheUseCasesError) {
  auto exporter = std::make_shared<TestExporter>();
  exporter->fail_create = true;
  Serve(exporter);
  auto r = Post("/api/v1/archive");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_TRUE(logger_->Contains("storage: quota exceeded"));
}

}  // namespace
}  // namespace api::http::export_api
