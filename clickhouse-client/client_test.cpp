// Both transports against the real test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "clickhouse-client/columns/time_zone.hpp"
#include "clickhouse-client/connection.hpp"
#include "clickhouse-client/scan.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/services.hpp"
#include "tools/logging/testing/capturing_logger.hpp"

namespace clickhouse_client {
namespace {

using namespace std::chrono_literals;
using Kind = columns::Value::Kind;

enum class Transport { Native, NativeLz4, Http };

const char* TransportName(Transport t) {
  switch (t) {
    case Transport::Native:
      return "Native";
    case Transport::NativeLz4:
      return "NativeLz4";
    case Transport::Http:
      return "Http";
  }
  return "";
}

// The test log names the transport instead of dumping the enum's bytes.
void PrintTo(Transport t, std::ostream* os) { *os << TransportName(t); }

std::string Dsn(Transport t, const std::string& user_part = "default") {
  const std::string host = testsupport::ServiceValue("CLICKHOUSE_HOST");
  switch (t) {
    case Transport::Native:
      return "clickhouse://" + user_part + "@" + host + ":" + testsupport::ServiceValue("CLICKHOUSE_TCP_PORT") +
             "/default";
    case Transport::NativeLz4:
      return "clickhouse://" + user_part + "@" + host + ":" + testsupport::ServiceValue("CLICKHOUSE_TCP_PORT") +
             "/default?compress=lz4";
    case Transport::Http:
      return "http://" + user_part + "@" + host + ":" + testsupport::ServiceValue("CLICKHOUSE_HTTP_PORT") + "/default";
  }
  return {};
}

std::string Unique(std::string_view prefix) {
  static std::mt19937_64 rng{std::random_device{}()};
  return std::string(prefix) + std::to_string(rng() % 1000000000);
}

class ClientTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    REQUIRE_SERVICES();
    auto c = Connection::Open(Dsn(GetParam()));
    ASSERT_TRUE(c) << c.error().Message();
    conn_.emplace(std::move(*c));
  }
  bool Native() const { return GetParam() != Transport::Http; }

  // Every row of a query, as dynamic values; fails the test on an error.
  std::vector<std::vector<columns::Value>> All(std::string_view sql, const Settings& settings = {}) {
    std::vector<std::vector<columns::Value>> rows;
    auto r = conn_->Query(rt::Context::Background(), sql, settings);
    EXPECT_TRUE(r) << r.error().Message();
    if (!r) return rows;
    while (r->Next()) rows.push_back(r->Row());
    EXPECT_FALSE(r->Err()) << r->Err().Message();
    return rows;
  }

  std::optional<Connection> conn_;
};

TEST_P(ClientTest, PingsAndReadsOneValue) {
  ASSERT_TRUE(conn_->Ping(rt::Context::Background()));
  auto r = conn_->Query(rt::Context::Background(), "SELECT 42");
  ASSERT_TRUE(r) << r.error().Message();
  auto v = ScanInt64(*r);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(*v, 42);
}

TEST_P(ClientTest, DecodesAMixedTypeResultValueByValue) {
  auto r = conn_->Query(rt::Context::Background(),
                        "SELECT toInt8(-8) AS i8, toUInt64(18446744073709551615) AS u64, toFloat32(1.5) AS f32, "
                        "'text' AS s, toFixedString('ab', 4) AS fs, CAST(NULL AS Nullable(Int32)) AS n, "
                        "toNullable(toInt32(7)) AS nn, toDecimal64(12.5, 2) AS d, "
                        "toUUID('550e8400-e29b-41d4-a716-446655440000') AS u, toDate('2024-01-31') AS day, "
                        "toDateTime('2024-01-31 13:05:09', 'Asia/Tokyo') AS ts, [1, 2, 3] AS arr, "
                        "tuple(toUInt8(1), 'x') AS tup, CAST('b' AS Enum8('a' = 1, 'b' = 2)) AS e, "
                        "toLowCardinality('lc') AS lc, [NULL, 'q'] AS na");
  ASSERT_TRUE(r) << r.error().Message();
  const std::vector<ColumnInfo> want_columns = {
      {"i8", "Int8"},
      {"u64", "UInt64"},
      {"f32", "Float32"},
      {"s", "String"},
      {"fs", "FixedString(4)"},
      {"n", "Nullable(Int32)"},
      {"nn", "Nullable(Int32)"},
      {"d", "Decimal(18, 2)"},
      {"u", "UUID"},
      {"day", "Date"},
      // At revision 0 (HTTP on this server) the server drops a top-level zone from the type;
      // the statement's declared type gives it back.
      {"ts", "DateTime('Asia/Tokyo')"},
      {"arr", "Array(UInt8)"},
      {"tup", "Tuple(UInt8, String)"},
      {"e", "Enum8('a' = 1, 'b' = 2)"},
      {"lc", "LowCardinality(String)"},
      {"na", "Array(Nullable(String))"},
  };
  EXPECT_EQ(r->Columns(), want_columns);
  ASSERT_TRUE(r->Next()) << r->Err().Message();
  const auto row = r->Row();
  EXPECT_EQ(row[0], columns::Value::Int(-8));
  EXPECT_EQ(row[1], columns::Value::UInt(18446744073709551615ULL));
  EXPECT_EQ(row[2], columns::Value::Float32(1.5f));
  EXPECT_EQ(row[3], columns::Value::String("text"));
  EXPECT_EQ(row[4], columns::Value::String(std::string("ab\0\0", 4)));
  EXPECT_TRUE(row[5].IsNull());
  EXPECT_EQ(row[6].kind(), Kind::kInt);
  EXPECT_TRUE(row[6].IsReference());
  EXPECT_EQ(row[6].AsInt(), 7);
  EXPECT_EQ(row[7].kind(), Kind::kDecimal);
  EXPECT_EQ(row[7].AsText(), "12.50");
  EXPECT_EQ(row[8].kind(), Kind::kUUID);
  EXPECT_EQ(row[8].AsText(), "550e8400-e29b-41d4-a716-446655440000");
  ASSERT_EQ(row[9].kind(), Kind::kTime);
  EXPECT_EQ(columns::FormatRfc3339(row[9].AsTime()).substr(0, 10), "2024-01-31");
  ASSERT_EQ(row[10].kind(), Kind::kTime);
  // The same instant, shown in the column's own zone, on every transport.
  EXPECT_EQ(row[10].AsTime().seconds, 1706673909);
  EXPECT_EQ(columns::FormatDateTime(row[10].AsTime()), "2024-01-31 13:05:09");
  EXPECT_EQ(row[11],
            columns::Value::Array({columns::Value::UInt(1), columns::Value::UInt(2), columns::Value::UInt(3)}));
  EXPECT_EQ(row[12], columns::Value::Tuple({columns::Value::UInt(1), columns::Value::String("x")}));
  EXPECT_EQ(row[13].kind(), Kind::kEnum);
  EXPECT_EQ(row[13].AsText(), "b");
  EXPECT_EQ(row[14], columns::Value::String("lc"));
  ASSERT_EQ(row[15].kind(), Kind::kArray);
  ASSERT_EQ(row[15].AsList().size(), 2u);
  EXPECT_TRUE(row[15].AsList()[0].IsNull());
  EXPECT_EQ(row[15].AsList()[1].AsText(), "q");
  EXPECT_FALSE(r->Next());
  EXPECT_FALSE(r->Err()) << r->Err().Message();
}

TEST_P(ClientTest, ReadsEveryRowAcrossManyBlocks) {
  auto r =
      conn_->Query(rt::Context::Background(), "SELECT number, toString(number) AS s FROM system.numbers LIMIT 100000",
                   {{"max_block_size", "1000"}});
  ASSERT_TRUE(r) << r.error().Message();
  std::uint64_t count = 0, sum = 0;
  while (r->Next()) {
    const auto v = r->ValueAt(0);
    ASSERT_EQ(v.AsUInt(), count);
    ASSERT_EQ(r->ValueAt(1).AsText(), std::to_string(count));
    sum += v.AsUInt();
    ++count;
  }
  EXPECT_FALSE(r->Err()) << r->Err().Message();
  EXPECT_EQ(count, 100000u);
  EXPECT_EQ(sum, 99999ull * 100000 / 2);
}

TEST_P(ClientTest, AnEmptyResultStillHasItsColumns) {
  auto r = conn_->Query(rt::Context::Background(),
                        "SELECT number AS n, toString(number) AS s FROM system.numbers LIMIT 0 -- none");
  ASSERT_TRUE(r) << r.error().Message();
  const std::vector<ColumnInfo> want = {{"n", "UInt64"}, {"s", "String"}};
  EXPECT_EQ(r->Columns(), want);
  EXPECT_FALSE(r->Next());
  EXPECT_FALSE(r->Err());
}

TEST_P(ClientTest, SendsSettingsWithTheQuery) {
  auto rows = All("SELECT value FROM system.settings WHERE name = 'max_block_size'", {{"max_block_size", "1234"}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsText(), "1234");
  if (!Native()) {
    // The server refuses settings it does not know; over HTTP they are left out (and logged).
    auto unknown = All("SELECT 1", {{"no_such_setting_anywhere", "1"}});
    EXPECT_EQ(unknown.size(), 1u);
  }
  // Server log packets arrive among the data over the native protocol and are read past.
  auto logged = All("SELECT number FROM system.numbers LIMIT 5", {{"send_logs_level", "trace"}});
  EXPECT_EQ(logged.size(), 5u);
}

// 67 columns: over HTTP every block then starts with the byte 'C', as the server's appended
// error text does; such a block must still decode as data.
TEST_P(ClientTest, DecodesBlocksThatStartLikeAnErrorText) {
  std::string sql = "SELECT ";
  for (int i = 0; i < 67; ++i)
    sql += (i ? ", " : "") + std::string("number + ") + std::to_string(i) + " AS c" + std::to_string(i);
  sql += " FROM system.numbers LIMIT 3000";
  auto r = conn_->Query(rt::Context::Background(), sql, {{"max_block_size", "1000"}});
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Columns().size(), 67u);
  std::uint64_t rows = 0;
  while (r->Next()) {
    ASSERT_EQ(r->ValueAt(66).AsUInt(), rows + 66);
    ++rows;
  }
  EXPECT_FALSE(r->Err()) << r->Err().Message();
  EXPECT_EQ(rows, 3000u);
}

TEST_P(ClientTest, ReportsServerExceptionsByTransport) {
  auto r = conn_->Query(rt::Context::Background(), "SELECT nosuchcolumn");
  ASSERT_FALSE(r);
  const auto* ex = AsServerException(r.error());
  if (Native()) {
    ASSERT_NE(ex, nullptr) << r.error().Message();
    EXPECT_EQ(ex->code, 47);
    EXPECT_EQ(ex->name, "DB::Exception");
    EXPECT_NE(ex->message.find("nosuchcolumn"), std::string::npos) << ex->message;
  } else {
    // Over HTTP a server error is a plain error with the server's text.
    EXPECT_EQ(ex, nullptr);
    EXPECT_EQ(r.error().Message().rfind("Code: 47", 0), 0u) << r.error().Message();
  }
  // The link survives a server exception.
  auto again = All("SELECT 1");
  EXPECT_EQ(again.size(), 1u);
}

TEST_P(ClientTest, AnExceptionInTheMiddleOfTheRowsIsAnErrorNotAShortResult) {
  auto r = conn_->Query(rt::Context::Background(),
                        "SELECT number, throwIf(number = 300000) FROM system.numbers LIMIT 600000",
                        {{"max_block_size", "1000"}});
  std::uint64_t rows = 0;
  rt::Error err;
  if (r) {
    while (r->Next()) ++rows;
    err = r->Err();
  } else {
    err = r.error();
  }
  ASSERT_TRUE(err) << "read " << rows << " rows and saw no error";
  EXPECT_LT(rows, 600000u);
  EXPECT_NE(err.Message().find("395"), std::string::npos) << err.Message();
  if (!Native()) {
    EXPECT_EQ(AsServerException(err), nullptr);
    EXPECT_NE(err.Message().find("throwIf"), std::string::npos) << err.Message();
  }
  auto again = All("SELECT 1");
  EXPECT_EQ(again.size(), 1u);
}

// Polls the server until no query with `marker` in its text runs, up to `limit`.
bool GoneFromProcesses(Connection& observer, const std::string& marker, std::chrono::milliseconds limit) {
  return testsupport::Eventually(
      [&] {
        auto r = observer.Query(rt::Context::Background(), "SELECT count() FROM system.processes WHERE query LIKE '%" +
                                                               marker + "%' AND query NOT LIKE '%system.processes%'");
        if (!r) return false;
        auto n = ScanInt64(*r);
        return n && *n == 0;
      },
      limit, 50ms);
}

TEST_P(ClientTest, CancellingTheContextStopsTheQueryOnTheServer) {
  auto observer = Connection::Open(Dsn(Transport::Native));
  ASSERT_TRUE(observer);
  const std::string marker = Unique("cancel_marker_");
  for (const bool while_reading : {false, true}) {
    SCOPED_TRACE(while_reading ? "cancelled while reading rows" : "cancelled before the first row");
    auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
    const std::string sql = while_reading ? "SELECT number AS " + marker + " FROM system.numbers"
                                          : "SELECT count() AS " + marker + " FROM system.numbers";
    std::atomic<bool> cancelled{false};
    rt::TimePoint cancelled_at{};
    std::thread canceller([&, c = cancel] {
      std::this_thread::sleep_for(300ms);
      cancelled_at = rt::Clock::now();
      cancelled = true;
      c();
    });
    rt::Error err;
    auto r = conn_->Query(ctx, sql);
    if (r) {
      while (r->Next()) {
      }
      err = r->Err();
    } else {
      err = r.error();
    }
    const auto returned_at = rt::Clock::now();
    canceller.join();
    ASSERT_TRUE(cancelled.load());
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Is(rt::Canceled())) << err.Message();
    EXPECT_LT(returned_at - cancelled_at, 500ms);
    if (r) (void)r->Close();
    EXPECT_TRUE(GoneFromProcesses(*observer, marker, 1s));
  }
  // The connection goes on working on a fresh link.
  auto again = All("SELECT 1");
  EXPECT_EQ(again.size(), 1u);
}

// What the server's query log holds about the queries whose text carries `marker`: how many
// there were, from how many client connections, and how many KILL QUERY statements named one
// of them.
struct LoggedQueries {
  std::int64_t queries = -1;
  std::int64_t connections = -1;
  std::int64_t kills = -1;
};

// The server's log of the queries marked `marker`. The server enqueues a query's record as it
// starts and a flush may come before that on a busy host, so with `min_queries` the log is
// read again (flushed each time) until it holds that many of them, for up to 5 s.
LoggedQueries QueryLogOf(const std::string& marker, std::int64_t min_queries = 0) {
  LoggedQueries logged;
  auto observer = Connection::Open(Dsn(Transport::Native));
  EXPECT_TRUE(observer);
  if (!observer) return logged;
  const std::string marked =
      "FROM system.query_log WHERE type = 1 AND query LIKE '%" + marker + "%' AND query NOT LIKE '%system.query_log%'";
  auto count = [&](const std::string& sql) -> std::int64_t {
    auto r = observer->Query(rt::Context::Background(), sql);
    EXPECT_TRUE(r) << sql << ": " << r.error().Message();
    if (!r) return -1;
    auto n = ScanInt64(*r);
    EXPECT_TRUE(n) << n.error().Message();
    return n ? *n : -1;
  };
  testsupport::Eventually(
      [&] {
        EXPECT_TRUE(observer->Exec(rt::Context::Background(), "SYSTEM FLUSH LOGS"));
        logged.queries = count("SELECT count() " + marked);
        return logged.queries >= min_queries;
      },
      5s, 100ms);
  logged.connections = count("SELECT uniqExact(port) " + marked);
  logged.kills = count(
      "SELECT count() FROM system.query_log WHERE type = 1 AND query LIKE 'KILL QUERY%' AND "
      "extract(query, 'query_id = \\'([^\\']+)\\'') IN (SELECT query_id " +
      marked + ")");
  return logged;
}

// A caller that takes the rows it needs and leaves the rest: when the rest is a short tail
// the server has already sent, the result reads it, kills nothing and keeps its link for the
// next query (the same client port in the server's log).
TEST_P(ClientTest, AResultLeftAfterTheRowsItNeededKillsNothingAndKeepsItsLink) {
  struct Case {
    std::string name;
    std::string value;  // the first column, named after the case's marker
    std::string from;
    Settings settings;
  };
  const std::vector<Case> cases = {
      {"a count, read by ScanInt64", "count()", "FROM (SELECT number FROM system.numbers LIMIT 100000)", {}},
      {"the first row of a small answer", "number", "FROM system.numbers LIMIT 50", {}},
      {"the first row of an answer in many small blocks",
       "number",
       "FROM system.numbers LIMIT 2000",
       {{"max_block_size", "10"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = Unique("tail_marker_");
    {
      auto r =
          conn_->Query(rt::Context::Background(), "SELECT " + c.value + " AS " + marker + " " + c.from, c.settings);
      ASSERT_TRUE(r) << r.error().Message();
      auto first = ScanInt64(*r);
      ASSERT_TRUE(first) << first.error().Message();
    }
    auto next = conn_->Query(rt::Context::Background(), "SELECT 1 AS " + marker);
    ASSERT_TRUE(next) << next.error().Message();
    auto one = ScanInt64(*next);
    ASSERT_TRUE(one) << one.error().Message();
    EXPECT_EQ(*one, 1);
    const LoggedQueries logged = QueryLogOf(marker, 2);
    EXPECT_EQ(logged.queries, 2);
    EXPECT_EQ(logged.connections, 1);
    EXPECT_EQ(logged.kills, 0);
  }
}

// A result left while the server still sends rows is stopped there, as before: over HTTP by one
// KILL QUERY, over the native protocol by a Cancel.
TEST_P(ClientTest, AResultLeftWhileTheServerStillSendsRowsIsStoppedOnTheServer) {
  auto observer = Connection::Open(Dsn(Transport::Native));
  ASSERT_TRUE(observer);
  const std::string marker = Unique("left_marker_");
  {
    auto r = conn_->Query(rt::Context::Background(), "SELECT number AS " + marker + " FROM system.numbers",
                          {{"max_block_size", "1000"}});
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_TRUE(r->Next()) << r->Err().Message();
  }
  EXPECT_TRUE(GoneFromProcesses(*observer, marker, 1s));
  EXPECT_EQ(QueryLogOf(marker, 1).kills, Native() ? 0 : 1);
}

std::string ReadOnlyUserPart() {
  std::string password;
  for (char ch : testsupport::ServiceValue("CLICKHOUSE_READONLY_USER_PASSWORD")) {
    password += ch == ' ' ? std::string("%20") : std::string(1, ch);
  }
  return testsupport::ServiceValue("CLICKHOUSE_READONLY_USER") + ":" + password;
}

std::size_t CountIn(const std::vector<logging::testing::CapturingLogger::Record>& records, std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      records.begin(), records.end(), [&](const auto& r) { return r.message.find(text) != std::string::npos; }));
}

// Block bounds are sent where the login may change settings and kept to by the server; a
// read-only profile (readonly = 1) gets the query without them. Over HTTP the connection's
// probe tells the profile; a query that runs before any probe is refused once (Code 164) and
// started again without them. The 18.16 server takes them over the native protocol from a
// read-only login and ignores them without a word, so its blocks there are its own.
TEST_P(ClientTest, BlockBoundsAreLeftOutWhereTheLoginMayNotChangeSettings) {
  struct Case {
    std::string name;
    std::string user_part;
    bool ping_first;
    std::size_t max_block_rows;
    std::size_t left_out_logs;  // "the login may not change settings"
    std::size_t refusal_logs;   // "the server refused them (code 164)"
  };
  const bool http = !Native();
  const std::vector<Case> cases = {
      {"default login", "default", true, 1000, 0, 0},
      {"read-only login", ReadOnlyUserPart(), true, 5000, http ? 2u : 0u, 0},
      {"read-only login, no probe before the first query", ReadOnlyUserPart(), false, 5000, http ? 1u : 0u,
       http ? 1u : 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto logger = std::make_shared<logging::testing::CapturingLogger>();
    auto conn = Connection::Open(Dsn(GetParam(), c.user_part), logger);
    ASSERT_TRUE(conn) << conn.error().Message();
    if (c.ping_first) {
      ASSERT_TRUE(conn->Ping(rt::Context::Background()));
    }
    for (int run = 0; run < 2; ++run) {
      auto r = conn->Query(rt::Context::Background(), "SELECT number FROM system.numbers LIMIT 5000", {},
                           {{"max_block_size", "1000"}});
      ASSERT_TRUE(r) << r.error().Message();
      std::size_t rows = 0, max_block_rows = 0;
      while (r->NextBlock()) {
        rows += r->CurrentBlock().rows;
        max_block_rows = std::max(max_block_rows, r->CurrentBlock().rows);
      }
      EXPECT_FALSE(r->Err()) << r->Err().Message();
      EXPECT_EQ(rows, 5000u);
      EXPECT_EQ(max_block_rows, c.max_block_rows);
    }
    const auto records = logger->Records();
    EXPECT_EQ(CountIn(records, "max_block_size left out: the login may not change settings"), c.left_out_logs)
        << logger->Dump();
    EXPECT_EQ(CountIn(records, "max_block_size left out: the server refused them (code 164)"), c.refusal_logs)
        << logger->Dump();
    for (const auto& record : records) {
      if (record.message.find("left out") != std::string::npos) {
        EXPECT_EQ(record.level, logging::Level::Debug);
      }
    }
  }
}

TEST_P(ClientTest, RunsTwoQueriesAtOnceOnOneConnection) {
  auto first = conn_->Query(rt::Context::Background(), "SELECT number FROM system.numbers LIMIT 50000",
                            {{"max_block_size", "1000"}});
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_TRUE(first->Next());
  auto second =
      conn_->Query(rt::Context::Background(), "SELECT count() FROM (SELECT number FROM system.numbers LIMIT 10)");
  ASSERT_TRUE(second) << second.error().Message();
  auto n = ScanInt64(*second);
  ASSERT_TRUE(n) << n.error().Message();
  std::uint64_t rows = 1;
  while (first->Next()) ++rows;
  EXPECT_FALSE(first->Err());
  EXPECT_EQ(rows, 50000u);
}

TEST_P(ClientTest, ExecutesStatementsAndInserts) {
  const std::string table = Unique("default.chclient_t");
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), 10s);
  rt::CancelGuard guard(cancel);
  auto created = conn_->Exec(ctx, "CREATE TABLE " + table + " (a UInt32, s String) ENGINE = Memory");
  ASSERT_TRUE(created) << created.error().Message();
  auto inserted = conn_->Exec(ctx, "INSERT INTO " + table +
                                       " SELECT toUInt32(number + 1), ['x', 'y'][number + 1] "
                                       "FROM system.numbers LIMIT 2");
  ASSERT_TRUE(inserted) << inserted.error().Message();
  // The test server drops rows written inline over the native protocol: that must be an error,
  // never a silent success. Over HTTP the server reads them.
  auto inline_rows = conn_->Exec(ctx, "INSERT INTO " + table + " VALUES (3, 'z')");
  EXPECT_EQ(static_cast<bool>(inline_rows), !Native()) << (inline_rows ? "" : inline_rows.error().Message());
  auto r = conn_->Query(rt::Context::Background(), "SELECT a, s FROM " + table + " WHERE a < 3 ORDER BY a");
  ASSERT_TRUE(r) << r.error().Message();
  struct Rec {
    std::int64_t a = 0;
    std::string s;
    static auto Columns() { return std::make_tuple(Bind("A", &Rec::a), Bind("s", &Rec::s)); }
  };
  std::vector<Rec> got;
  while (r->Next()) {
    Rec rec;
    ASSERT_TRUE(ScanRecord(*r, rec));
    got.push_back(rec);
    auto m = ScanMap(*r);
    EXPECT_EQ(m.at("s").AsText(), rec.s);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].a, 2);
  EXPECT_EQ(got[1].s, "y");
  EXPECT_TRUE(conn_->Exec(rt::Context::Background(), "DROP TABLE " + table));
}

TEST_P(ClientTest, AuthenticatesAndRejectsWrongPasswords) {
  const std::string user = testsupport::ServiceValue("CLICKHOUSE_PASSWORD_USER");
  const std::string password = testsupport::ServiceValue("CLICKHOUSE_PASSWORD_USER_PASSWORD");
  std::string encoded = password;
  for (auto& c : encoded) c = c == ' ' ? '+' : c;  // as our DSN builder writes a blank
  auto good = Connection::Open(Dsn(GetParam(), user + ":" + encoded));
  ASSERT_TRUE(good);
  EXPECT_TRUE(good->Ping(rt::Context::Background()));

  auto bad = Connection::Open(Dsn(GetParam(), user + ":WrongHorse"));
  ASSERT_TRUE(bad);
  auto st = bad->Ping(rt::Context::Background());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().find("WrongHorse"), std::string::npos) << st.error().Message();
  if (Native()) {
    EXPECT_NE(AsServerException(st.error()), nullptr) << st.error().Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ClientTest,
                         ::testing::Values(Transport::Native, Transport::NativeLz4, Transport::Http),
                         [](const auto& info) { return std::string(TransportName(info.param)); });

TEST(ClientOpen, DoesNoNetworkWorkAndReportsAClosedPort) {
  for (std::string scheme : {"clickhouse", "http"}) {
    auto c = Connection::Open(scheme + "://u:pw@127.0.0.1:1/db");
    ASSERT_TRUE(c);  // nothing listens there, and opening does not notice
    const auto start = rt::Clock::now();
    auto st = c->Ping(rt::Context::Background());
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Message().find("refused"), std::string::npos) << st.error().Message();
    EXPECT_LT(rt::Clock::now() - start, 1s);
  }
}

}  // namespace
}  // namespace clickhouse_client
