// Packet layouts at the two revisions that matter: 54412 (the 18.16 test server) and 54460 (our
// own, which current servers negotiate). Fixtures follow the protocol's field lists.
#include <gtest/gtest.h>

#include "clickhouse-client/native/handshake.hpp"
#include "clickhouse-client/native/protocol.hpp"
#include "clickhouse-client/native/query_packet.hpp"
#include "clickhouse-client/native/server_packets.hpp"
#include "clickhouse-client/wire/byte_source.hpp"

namespace clickhouse_client::native {
namespace {

// Builds a server Hello body: code 0, name, version 24.8, the server's revision, then the timezone
// (54058), display name (54372) and patch (54401), each written only when the negotiated revision
// reaches its gate.
std::string HelloFrom(std::uint64_t server_revision, std::uint64_t negotiated) {
  wire::Writer w;
  w.WriteVarUInt(0);
  w.WriteString("ClickHouse");
  w.WriteVarUInt(24);
  w.WriteVarUInt(8);
  w.WriteVarUInt(server_revision);
  // The server writes what the negotiated revision implies, nothing more.
  if (negotiated >= 54058) w.WriteString("Europe/Berlin");
  if (negotiated >= 54372) w.WriteString("db-1");
  if (negotiated >= 54401) w.WriteVarUInt(7);
  w.WriteVarUInt(4);  // the next packet (Pong) must be where the reader stops
  return w.Take();
}

// The third case has a server newer than the client: 54479 against our 54460 must negotiate 54460.
// All three cases are at or above 54401, so every optional field is present each time.
TEST(NativeHandshake, ReadsExactlyTheFieldsTheNegotiatedRevisionImplies) {
  struct Case {
    std::uint64_t server;
    std::uint64_t negotiated;
  } cases[] = {{54412, 54412}, {54460, 54460}, {54479, 54460}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    auto src = wire::MemorySource(HelloFrom(c.server, c.negotiated));
    wire::Reader in(src);
    auto info = ReadHelloReply(in);
    ASSERT_TRUE(info) << info.error().Message();
    EXPECT_EQ(info->revision, c.server);
    EXPECT_EQ(info->negotiated, c.negotiated);
    EXPECT_EQ(info->timezone, "Europe/Berlin");
    EXPECT_EQ(info->display_name, "db-1");
    EXPECT_EQ(info->patch, 7u);
    // Reading the trailing 4 proves the reader consumed exactly the hello fields, no more and no
    // fewer.
    auto next = in.ReadVarUInt();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 4u);
  }
}

// Packet code 2 carries an exception record chain: code, name, message, stack trace, then a byte
// whose value 1 says one more record follows. The error text keeps only the top code and message.
TEST(NativeHandshake, AnExceptionInsteadOfHelloIsAServerError) {
  wire::Writer w;
  w.WriteVarUInt(2);
  w.WriteFixed<std::int32_t>(516);
  w.WriteString("DB::Exception");
  w.WriteString("default: Authentication failed");
  w.WriteString("");
  w.WriteFixed<std::uint8_t>(1);
  w.WriteFixed<std::int32_t>(193);
  w.WriteString("DB::Exception");
  w.WriteString("Wrong password");
  w.WriteString("");
  w.WriteFixed<std::uint8_t>(0);
  auto src = wire::MemorySource(w.Take());
  wire::Reader in(src);
  auto info = ReadHelloReply(in);
  ASSERT_FALSE(info);
  const auto* ex = AsServerException(info.error());
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->code, 516);
  EXPECT_EQ(info.error().Message(), "code: 516, message: default: Authentication failed");
  ASSERT_EQ(ex->nested.size(), 1u);
  EXPECT_EQ(ex->nested[0].code, 193);
  EXPECT_EQ(ex->nested[0].message, "Wrong password");
}

// Both bodies share one stream, so each read must stop exactly at its own end. 54460 is below
// 54463, so no total-bytes field sits among the six values, and the 99 must come next.
TEST(NativePackets, ProgressHasThreeFieldsOnTheOldServerAndSixAtOurRevision) {
  wire::Writer w;
  for (std::uint64_t v : {10, 20, 30}) w.WriteVarUInt(v);            // 54412
  for (std::uint64_t v : {1, 2, 3, 4, 5, 6, 99}) w.WriteVarUInt(v);  // 54460, then a marker
  auto src = wire::MemorySource(w.Take());
  wire::Reader in(src);
  auto old = ReadProgress(in, 54412);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->total_rows, 30u);
  auto now = ReadProgress(in, kClientRevision);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->rows, 1u);
  EXPECT_EQ(now->written_rows, 4u);
  EXPECT_EQ(now->written_bytes, 5u);
  EXPECT_EQ(now->elapsed_ns, 6u);
  EXPECT_EQ(*in.ReadVarUInt(), 99u);
}

// Every record sets its nested byte, so the chain would run to 1000; the reader has to give up at
// its depth limit with an error mentioning nesting.
TEST(NativePackets, NestedExceptionsThatNeverEndAreRefused) {
  wire::Writer w;
  for (int i = 0; i < 1000; ++i) {
    w.WriteFixed<std::int32_t>(1);
    w.WriteString("n");
    w.WriteString("m");
    w.WriteString("");
    w.WriteFixed<std::uint8_t>(1);
  }
  auto src = wire::MemorySource(w.Take());
  wire::Reader in(src);
  auto e = ReadException(in);
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().Message().find("nested"), std::string::npos);
}

// Walks a Query packet field by field as the server reads it.
struct QueryFields {
  std::string query_id;
  std::vector<std::pair<std::string, std::string>> settings;
  std::uint64_t stage = 0;
  std::uint64_t compression = 0;
  std::string sql;
};

// Reads in the server's order and dereferences each result unchecked; the final AtEnd check
// catches any extra or missing field at that revision.
QueryFields ParseQuery(const std::string& bytes, std::uint64_t revision) {
  auto src = wire::MemorySource(bytes);
  wire::Reader in(src);
  QueryFields q;
  EXPECT_EQ(*in.ReadVarUInt(), 1u);
  q.query_id = *in.ReadString(1000);
  EXPECT_EQ(*in.ReadFixed<std::uint8_t>(), 1u);     // initial query
  for (int i = 0; i < 3; ++i) in.ReadString(1000);  // user, query id, address
  // The initial query start time (int64) appears from 54449 on.
  if (revision >= 54449) in.ReadFixed<std::int64_t>();
  EXPECT_EQ(*in.ReadFixed<std::uint8_t>(), 1u);     // TCP
  for (int i = 0; i < 3; ++i) in.ReadString(1000);  // os user, host, client name
  for (int i = 0; i < 3; ++i) in.ReadVarUInt();     // major, minor, revision
  if (revision >= 54060) in.ReadString(1000);       // quota key
  if (revision >= 54448) in.ReadVarUInt();          // distributed depth
  if (revision >= 54401) in.ReadVarUInt();          // patch
  if (revision >= 54442) {
    EXPECT_EQ(*in.ReadFixed<std::uint8_t>(), 0u);  // no trace context
  }
  if (revision >= 54453) {
    for (int i = 0; i < 3; ++i) in.ReadVarUInt();
  }
  // From 54429 each setting is name, flags and a text value. Below that, max_block_size comes back
  // as a VarUInt and the other test setting as a string.
  for (;;) {
    std::string name = *in.ReadString(1000);
    if (name.empty()) break;
    if (revision >= 54429) {
      EXPECT_EQ(*in.ReadVarUInt(), 0u);  // flags
      q.settings.emplace_back(name, *in.ReadString(1000));
    } else if (name == "max_block_size") {
      q.settings.emplace_back(name, std::to_string(*in.ReadVarUInt()));
    } else {
      q.settings.emplace_back(name, *in.ReadString(1000));
    }
  }
  if (revision >= 54441) {
    EXPECT_EQ(*in.ReadString(1000), "");  // inter-server secret
  }
  q.stage = *in.ReadVarUInt();
  q.compression = *in.ReadVarUInt();
  q.sql = *in.ReadString(1000);
  if (revision >= 54459) {
    EXPECT_EQ(*in.ReadString(1000), "");  // no parameters
  }
  EXPECT_TRUE(*in.AtEnd());
  return q;
}

// At 54412 the value "1234" travels as VarUInt 1234 and is turned back into text here, so the same
// expected list holds for both revisions.
TEST(NativeQueryPacket, FollowsTheLayoutOfEachRevision) {
  for (std::uint64_t revision : {std::uint64_t{54412}, kClientRevision}) {
    SCOPED_TRACE(revision);
    ServerInfo server;
    server.negotiated = revision;
    wire::Writer w;
    WriteQuery(w, {"qid-1", "SELECT 1", {{"max_block_size", "1234"}, {"send_logs_level", "none"}}, true}, server);
    const auto q = ParseQuery(w.Data(), revision);
    EXPECT_EQ(q.query_id, "qid-1");
    const std::vector<std::pair<std::string, std::string>> want = {{"max_block_size", "1234"},
                                                                   {"send_logs_level", "none"}};
    EXPECT_EQ(q.settings, want);
    // Stage 2 is kStageComplete; compression 1 comes from the packet's true flag.
    EXPECT_EQ(q.stage, 2u);
    EXPECT_EQ(q.compression, 1u);
    EXPECT_EQ(q.sql, "SELECT 1");
  }
}

TEST(NativeQueryPacket, TheEmptyBlockCarriesBlockInfo) {
  // The ten bytes are the five BlockInfo writes of EmptyBlockBody, taking seven bytes, followed by
  // the one-byte column and row counts.
  EXPECT_EQ(EmptyBlockBody(54412), std::string("\x01\x00\x02\xff\xff\xff\xff\x00\x00\x00", 10));
}

}  // namespace
}  // namespace clickhouse_client::native
