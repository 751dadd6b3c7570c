// A current server refuses KILL QUERY to a login that may not read system.processes (Code 497,
// src/Interpreters/InterpreterKillQueryQuery.cpp and src/Access/ContextAccess.cpp). The client
// that leaves a result while the server still sends it asks for the kill once, says so once in
// the log at warning level with the server's code, and goes on.
//
// The peer speaks as a 24.3 server: the probe's answer, a Native body at client protocol
// revision 54460 (BlockInfo, then the has-custom byte per column: src/Formats/NativeWriter.cpp)
// that it keeps open, and the error text of src/Common/Exception.cpp for the kill.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clickhouse-client/connection.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/recording_server.hpp"
#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/web/ctx.hpp"

namespace clickhouse_client {
namespace {

using namespace std::chrono_literals;

// One block: column "x" UInt8 with the rows 7 and 8.
std::string OneBlock() {
  std::string b;
  b += std::string("\x01\x00\x02\xff\xff\xff\xff\x00", 8);  // BlockInfo: is_overflows 0, bucket_num -1, end
  b += '\x01';                                              // columns
  b += '\x02';                                              // rows
  b += std::string("\x01x", 2);                             // name
  b += std::string("\x05UInt8", 6);                         // type
  b += '\x00';                                              // has_custom
  b += std::string("\x07\x08", 2);
  return b;
}

constexpr std::string_view kRefusal =
    "Code: 497. DB::Exception: reporter: Not enough privileges. To execute this query, it's necessary to have the "
    "grant "
    "SELECT(query_id, user) ON system.processes. (ACCESS_DENIED) (version 24.3.1.1 (official build))\n";

TEST(RefusedKill, IsAskedOnceAndLoggedOnceAtWarningWithTheServersCode) {
  std::atomic<bool> killed{false};
  testsupport::RecordingServer peer([&](web::Ctx& c) {
    const std::string& sql = c.Body();
    if (sql.starts_with("SELECT version()")) {
      c.Data(200, "text/tab-separated-values", "24.3.1.1\tUTC\t0\n");
    } else if (sql.starts_with("KILL QUERY")) {
      killed = true;
      c.Data(500, "text/plain", kRefusal);
    } else {
      if (!c.StartStream(200, "application/octet-stream") || !c.WriteChunk(OneBlock()) || !c.Flush()) return;
      // A server still at work on the query: nothing more until the client has asked for the
      // kill (which it refuses), and a little longer. The test itself checks that the kill came.
      (void)testsupport::Eventually([&] { return killed.load(); });
      std::this_thread::sleep_for(100ms);
    }
  });
  auto logger = std::make_shared<logging::testing::CapturingLogger>();
  auto conn = Connection::Open("http://reporter@127.0.0.1:" + std::to_string(peer.Port()) + "/default", logger);
  ASSERT_TRUE(conn) << conn.error().Message();
  {
    auto r = conn->Query(rt::Context::Background(), "SELECT x FROM t");
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_TRUE(r->Next()) << r->Err().Message();
    EXPECT_EQ(r->ValueAt(0), columns::Value::UInt(7));
  }  // left while the server still works on it
  EXPECT_TRUE(killed.load());

  std::size_t kills = 0;
  for (const auto& request : peer.Requests()) kills += request.body.starts_with("KILL QUERY") ? 1 : 0;
  EXPECT_EQ(kills, 1u);
  const auto records = logger->Records();
  std::size_t warnings = 0;
  for (const auto& record : records) {
    EXPECT_NE(record.level, logging::Level::Error) << record.message;
    if (record.message.find("KILL QUERY") == std::string::npos) continue;
    EXPECT_EQ(record.level, logging::Level::Warning) << record.message;
    EXPECT_NE(record.message.find("server code 497"), std::string::npos) << record.message;
    ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << logger->Dump();

  // The connection goes on: the next query runs on a fresh link.
  auto again = conn->Query(rt::Context::Background(), "SELECT x FROM t");
  ASSERT_TRUE(again) << again.error().Message();
}

}  // namespace
}  // namespace clickhouse_client
