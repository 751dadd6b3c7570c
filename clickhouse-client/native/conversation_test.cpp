// Whole conversations with a server newer than our revision, replayed byte for byte through a
// connection's native link by a scripted peer. The server's side is built from ClickHouse's
// writers: src/Server/TCPHandler.cpp (sendHello, processOrdinaryQuery, sendProfileEvents,
// sendException, the skipData after a failed query), src/Formats/NativeWriter.cpp (blocks at
// the client's revision: BlockInfo and a has-custom byte per column),
// src/Interpreters/ProfileEventsExt.cpp (the ProfileEvents columns), src/IO/Progress.cpp (six
// fields at 54460), src/QueryPipeline/ProfileInfo.cpp. The client's Hello, Addendum and Query
// are checked against the layout TCPHandler reads them in (receiveHello, receiveAddendum,
// receiveQuery; src/Client/Connection.cpp sendQuery and src/Interpreters/ClientInfo.cpp write
// the same fields).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "clickhouse-client/compress/frame.hpp"
#include "clickhouse-client/connection.hpp"
#include "clickhouse-client/native/protocol.hpp"
#include "clickhouse-client/wire/byte_source.hpp"
#include "clickhouse-client/wire/reader.hpp"
#include "clickhouse-client/wire/writer.hpp"
#include "tests/support/scripted_peer.hpp"

namespace clickhouse_client::native {
namespace {

using testsupport::PeerStep;
using testsupport::ScriptedPeer;
using wire::Writer;

constexpr std::uint64_t kNewerServerRevision = 54479;
constexpr std::size_t kQueryIdLength = 36;  // a UUID's text

struct Server {
  std::uint64_t major = 25;
  std::uint64_t minor = 3;
};

// The client's Hello; the revision it advertises is ours.
std::string ClientHello() {
  Writer w;
  w.WriteVarUInt(0);
  w.WriteString(kClientName);
  w.WriteVarUInt(kClientVersionMajor);
  w.WriteVarUInt(kClientVersionMinor);
  w.WriteVarUInt(54460);
  w.WriteString("db");
  w.WriteString("reader");
  w.WriteString("pw");
  return w.Take();
}

// sendHello toward a client of revision 54460: time zone, display name and patch only.
std::string ServerHello(const Server& s) {
  Writer w;
  w.WriteVarUInt(0);
  w.WriteString("ClickHouse");
  w.WriteVarUInt(s.major);
  w.WriteVarUInt(s.minor);
  w.WriteVarUInt(kNewerServerRevision);
  w.WriteString("Europe/Berlin");
  w.WriteString("ch-1");
  w.WriteVarUInt(2);
  return w.Take();
}

std::string HostName() {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

// The BlockInfo of every block at this revision: is_overflows 0, bucket_num -1, end.
void WriteBlockInfo(Writer& w) {
  w.WriteVarUInt(1);
  w.WriteFixed<std::uint8_t>(0);
  w.WriteVarUInt(2);
  w.WriteFixed<std::int32_t>(-1);
  w.WriteVarUInt(0);
}

// The Addendum (quota key) and Query packet, then the empty Data block that ends the query's
// external data, as receiveAddendum and receiveQuery read them at revision 54460.
std::string ClientQuery(const std::string& query_id, const std::string& sql,
                        const std::vector<std::pair<std::string, std::string>>& settings, bool compression,
                        bool with_addendum) {
  Writer w;
  if (with_addendum) w.WriteString("");  // quota key
  w.WriteVarUInt(1);
  w.WriteString(query_id);
  // ClientInfo
  w.WriteFixed<std::uint8_t>(1);  // initial query
  w.WriteString("");              // initial user
  w.WriteString("");              // initial query id
  w.WriteString("0.0.0.0:0");     // initial address
  w.WriteFixed<std::int64_t>(0);  // initial query start time, microseconds
  w.WriteFixed<std::uint8_t>(1);  // interface: TCP
  const char* user = std::getenv("USER");
  w.WriteString(user ? user : "");
  w.WriteString(HostName());
  w.WriteString(kClientName);
  w.WriteVarUInt(kClientVersionMajor);
  w.WriteVarUInt(kClientVersionMinor);
  w.WriteVarUInt(54460);
  w.WriteString("");  // quota key
  w.WriteVarUInt(0);  // distributed depth
  w.WriteVarUInt(kClientVersionPatch);
  w.WriteFixed<std::uint8_t>(0);                  // no trace context
  for (int i = 0; i < 3; ++i) w.WriteVarUInt(0);  // parallel replicas
  for (const auto& [name, value] : settings) {
    w.WriteString(name);
    w.WriteVarUInt(0);  // flags
    w.WriteString(value);
  }
  w.WriteString("");  // end of settings
  w.WriteString("");  // inter-server secret
  w.WriteVarUInt(2);  // stage: complete
  w.WriteVarUInt(compression ? 1 : 0);
  w.WriteString(sql);
  w.WriteString("");  // no parameters
  w.WriteVarUInt(2);  // Data
  w.WriteString("");
  Writer block;
  WriteBlockInfo(block);
  block.WriteVarUInt(0);
  block.WriteVarUInt(0);
  if (compression) {
    compress::AppendLz4Frames(w.Buffer(), block.Data());
  } else {
    w.WriteBytes(block.Data().data(), block.Size());
  }
  return w.Take();
}

struct Col {
  std::string name, type, data;
};

std::string BlockBody(std::uint64_t rows, const std::vector<Col>& cols) {
  Writer w;
  WriteBlockInfo(w);
  w.WriteVarUInt(cols.size());
  w.WriteVarUInt(rows);
  for (const Col& c : cols) {
    w.WriteString(c.name);
    w.WriteString(c.type);
    w.WriteFixed<std::uint8_t>(0);  // no custom serialization
    if (rows > 0) w.WriteBytes(c.data.data(), c.data.size());
  }
  return w.Take();
}

// Data (1) or ProfileEvents (14): the code and table name stay outside the compressed frames;
// ProfileEvents are never compressed toward a client below 54481.
std::string BlockPacket(std::uint64_t code, const std::string& body, bool compressed) {
  Writer w;
  w.WriteVarUInt(code);
  w.WriteString("");
  if (compressed) {
    compress::AppendLz4Frames(w.Buffer(), body);
  } else {
    w.WriteBytes(body.data(), body.size());
  }
  return w.Take();
}

template <class T>
std::string Fixed(std::initializer_list<T> values) {
  Writer w;
  for (T v : values) w.WriteFixed<T>(v);
  return w.Take();
}

std::string Strings(std::initializer_list<std::string_view> values) {
  Writer w;
  for (auto v : values) w.WriteString(v);
  return w.Take();
}

std::string ProfileEvents() {
  return BlockPacket(14,
                     BlockBody(2, {{"host_name", "String", Strings({"ch-1", "ch-1"})},
                                   {"current_time", "DateTime", Fixed<std::uint32_t>({1734000000, 1734000000})},
                                   {"thread_id", "UInt64", Fixed<std::uint64_t>({0, 0})},
                                   {"type", "Enum8('increment' = 1, 'gauge' = 2)", Fixed<std::int8_t>({1, 2})},
                                   {"name", "String", Strings({"SelectedRows", "MemoryTrackerUsage"})},
                                   {"value", "Int64", Fixed<std::int64_t>({3, 4096})}}),
                     false);
}

std::string Progress(std::uint64_t rows) {
  Writer w;
  w.WriteVarUInt(3);
  for (std::uint64_t v :
       {rows, rows * 16, std::uint64_t{3}, std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{125000}}) {
    w.WriteVarUInt(v);
  }
  return w.Take();
}

std::string ProfileInfo() {
  Writer w;
  w.WriteVarUInt(6);
  w.WriteVarUInt(3);  // rows
  w.WriteVarUInt(1);  // blocks
  w.WriteVarUInt(48);
  w.WriteFixed<std::uint8_t>(0);  // applied limit
  w.WriteVarUInt(0);              // rows before limit
  w.WriteFixed<std::uint8_t>(0);  // calculated rows before limit
  return w.Take();
}

std::string Exception(std::int32_t code, std::string_view message) {
  Writer w;
  w.WriteVarUInt(2);
  w.WriteFixed<std::int32_t>(code);
  w.WriteString("DB::Exception");
  w.WriteString(message);
  w.WriteString("");
  w.WriteFixed<std::uint8_t>(0);
  return w.Take();
}

const std::vector<Col> kHeader = {{"n", "UInt64", ""}, {"s", "String", ""}};

std::string Header(bool compressed) { return BlockPacket(1, BlockBody(0, kHeader), compressed); }

std::string Rows(bool compressed, std::initializer_list<std::uint64_t> n, std::initializer_list<std::string_view> s) {
  return BlockPacket(1, BlockBody(n.size(), {{"n", "UInt64", Fixed<std::uint64_t>(n)}, {"s", "String", Strings(s)}}),
                     compressed);
}

// What the client sent in a step that holds a Query, with the query id it chose; the id
// stands where `expected` holds a placeholder of the same length.
std::string WithQueryIdOf(const std::string& received, std::string expected, std::size_t id_at) {
  if (received.size() >= id_at + kQueryIdLength) {
    expected.replace(id_at, kQueryIdLength, received.substr(id_at, kQueryIdLength));
  }
  return expected;
}

std::string Dsn(const ScriptedPeer& peer, bool compression) {
  return "clickhouse://reader:pw@127.0.0.1:" + std::to_string(peer.Port()) + "/db" +
         (compression ? "?compress=true" : "");
}

constexpr std::string_view kSql = "SELECT n, s FROM t";
const std::string kPlaceholderId(kQueryIdLength, '?');
constexpr std::pair<const char*, const char*> kJsonAsText = {"output_format_native_write_json_as_string", "1"};

TEST(NativeConversation, AModernSelectIsReadToItsEndAndLeavesTheLinkReady) {
  for (const bool compression : {false, true}) {
    SCOPED_TRACE(compression ? "compressed" : "uncompressed");
    const Server server{.major = 25, .minor = 3};
    const std::string query = ClientQuery(kPlaceholderId, std::string(kSql), {kJsonAsText}, compression, true);
    // processOrdinaryQuery: the header, then per block Progress and ProfileEvents, then
    // ProfileInfo, Progress, ProfileEvents, the empty end block, Progress, EndOfStream.
    const std::string answer =
        Header(compression) + ProfileEvents() + Progress(2) + Rows(compression, {7, 8}, {"a", "b"}) + Progress(1) +
        ProfileEvents() + Rows(compression, {9}, {""}) + ProfileInfo() + Progress(0) + ProfileEvents() +
        BlockPacket(1, BlockBody(0, kHeader), compression) + Progress(0) + std::string(1, '\x05');
    ScriptedPeer peer({{ClientHello().size(), ServerHello(server)},
                       {query.size(), answer},
                       {1, std::string(1, '\x04')}});  // Ping, Pong: the loop stopped at EndOfStream
    ASSERT_NE(peer.Port(), 0);
    {
      auto connection = Connection::Open(Dsn(peer, compression));
      ASSERT_TRUE(connection) << connection.error().Message();
      auto ctx = rt::Context::Background();
      auto result = connection->Query(ctx, kSql);
      ASSERT_TRUE(result) << result.error().Message();
      EXPECT_EQ(result->Columns(), (std::vector<ColumnInfo>{{"n", "UInt64"}, {"s", "String"}}));
      std::vector<std::string> rows;
      while (result->Next()) {
        rows.push_back(result->ValueAt(0).DebugString() + " " + result->ValueAt(1).DebugString());
      }
      EXPECT_FALSE(result->Err()) << result->Err().Message();
      EXPECT_EQ(rows, (std::vector<std::string>{"7 'a'", "8 'b'", "9 ''"}));
      (void)result->Close();
      EXPECT_TRUE(connection->Ping(ctx)) << "the link is not where the next packet starts";
      connection->Close();
    }
    const auto received = peer.Received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], ClientHello());
    EXPECT_EQ(received[1], WithQueryIdOf(received[1], query, 3)) << "the Addendum, Query and empty block";
    EXPECT_EQ(received[2], std::string(1, '\x04'));
    EXPECT_EQ(received[3], "") << "nothing after the ping";
  }
}

TEST(NativeConversation, AnExceptionAfterDataEndsTheRowsWithTheServersErrorAndKeepsTheLink) {
  // 24.8 lacks the setting that asks for JSON as text: the query carries no setting at all.
  const Server server{.major = 24, .minor = 8};
  const std::string query = ClientQuery(kPlaceholderId, std::string(kSql), {}, false, true);
  const std::string answer = Header(false) + ProfileEvents() + Progress(1) + Rows(false, {7}, {"a"}) +
                             Exception(241, "Memory limit (for query) exceeded: would use 9.31 GiB");
  ScriptedPeer peer({{ClientHello().size(), ServerHello(server)}, {query.size(), answer}, {1, std::string(1, '\x04')}});
  ASSERT_NE(peer.Port(), 0);
  {
    auto connection = Connection::Open(Dsn(peer, false));
    ASSERT_TRUE(connection) << connection.error().Message();
    auto ctx = rt::Context::Background();
    auto result = connection->Query(ctx, kSql);
    ASSERT_TRUE(result) << result.error().Message();
    ASSERT_TRUE(result->Next());
    EXPECT_EQ(result->ValueAt(0).DebugString(), "7");
    EXPECT_FALSE(result->Next());
    const auto* exception = AsServerException(result->Err());
    ASSERT_NE(exception, nullptr) << result->Err().Message();
    EXPECT_EQ(exception->code, 241);
    EXPECT_EQ(exception->message, "Memory limit (for query) exceeded: would use 9.31 GiB");
    (void)result->Close();
    EXPECT_TRUE(connection->Ping(ctx)) << "an exception ends the query, not the link";
    connection->Close();
  }
  const auto received = peer.Received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[1], WithQueryIdOf(received[1], query, 3));
  EXPECT_EQ(received[2], std::string(1, '\x04'));
}

TEST(NativeConversation, ALoginThatRefusesJsonAsTextGetsTheQueryAgainWithoutIt) {
  const Server server{.major = 24, .minor = 10};
  const std::string first = ClientQuery(kPlaceholderId, std::string(kSql), {kJsonAsText}, false, true);
  const std::string second = ClientQuery(kPlaceholderId, std::string(kSql), {}, false, false);
  ScriptedPeer peer({{ClientHello().size(), ServerHello(server)},
                     {first.size(), Exception(164,
                                              "Cannot modify 'output_format_native_write_json_as_string' "
                                              "setting in readonly mode. (READONLY)")},
                     {second.size(), Header(false) + Rows(false, {1}, {"x"}) + std::string(1, '\x05')},
                     // The next query on the link does not ask again.
                     {second.size(), Header(false) + std::string(1, '\x05')}});
  ASSERT_NE(peer.Port(), 0);
  {
    auto connection = Connection::Open(Dsn(peer, false));
    ASSERT_TRUE(connection) << connection.error().Message();
    auto ctx = rt::Context::Background();
    auto result = connection->Query(ctx, kSql);
    ASSERT_TRUE(result) << result.error().Message();
    ASSERT_TRUE(result->Next());
    EXPECT_EQ(result->ValueAt(1).DebugString(), "'x'");
    EXPECT_FALSE(result->Next());
    EXPECT_FALSE(result->Err());
    (void)result->Close();
    auto again = connection->Query(ctx, kSql);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_FALSE(again->Next());
    EXPECT_FALSE(again->Err());
    (void)again->Close();
    connection->Close();
  }
  const auto received = peer.Received();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[1], WithQueryIdOf(received[1], first, 3)) << "asks for JSON as text first";
  EXPECT_EQ(received[2], WithQueryIdOf(received[2], second, 2)) << "then the same query without it";
  EXPECT_EQ(received[3], WithQueryIdOf(received[3], second, 2));
}

}  // namespace
}  // namespace clickhouse_client::native
