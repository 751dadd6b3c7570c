/*
 * Tests RowsReader, which takes a json::ValueStream whose next value is the first row, hands each
 * row to the queue that Rows returns, and reports through Finish whether decoding failed. Drain
 * receives until the queue closes, so every case also checks that the queue gets closed: after a
 * clean end, a decoding error, an early Finish or the reader's destruction.
 */
#include "api/http/export-api/rows_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace api::http::export_api {
namespace {

using namespace std::chrono_literals;

// Every row until the queue closes, as compact JSON texts.
std::vector<std::string> Drain(plugin_use_case::RowsReceiver rows) {
  std::vector<std::string> out;
  plugin_use_case::ExportRow row;
  // The 10 s deadline turns a queue that is never closed into a failed expectation instead of a
  // hung test; the guard cancels it once Drain returns.
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), 10s);
  rt::CancelGuard guard(cancel);
  while (rows.Recv(ctx, row) == rt::ChanStatus::Ok) out.push_back(json::Marshal(row));
  // Recv stops on any status other than Ok, so only Done tells a deadline that fired apart from a
  // closed queue.
  EXPECT_FALSE(ctx.Done()) << "the queue was never closed";
  return out;
}

TEST(RowsReader, HandsOverEveryRowAfterTheColumnListWhateverSeparatesThem) {
  struct Case {
    std::string body;  // after the column list
    std::vector<std::string> rows;
  };
  // The null case shows that a null value is not skipped but handed over as an empty row,
  // marshalled as "[]".
  const Case cases[] = {
      {"", {}},
      {" \n", {}},
      {R"([1,"a",null])", {R"([1,"a",null])"}},
      {"[1][2]\n[3]\r\n\t [true, {\"k\": 1}]", {"[1]", "[2]", "[3]", R"([true,{"k":1}])"}},
      {"null", {"[]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string body = R"([{"name":"a","column_type":"Int64"}])" + c.body;
    json::ValueStream stream(body);
    ASSERT_TRUE(stream.Next());
    RowsReader reader(stream);
    EXPECT_EQ(Drain(reader.Rows()), c.rows);
    EXPECT_FALSE(reader.Finish());
  }
}

TEST(RowsReader, AValueThatIsNoListEndsTheRowsWithTheDecodingError) {
  struct Case {
    std::string body;
    std::size_t rows_before;
    std::string error;
  };
  // Rows decoded before the bad value still arrive: two rows come before the string's error, and
  // for the cut "[1] [2" one row comes before the EOF.
  const Case cases[] = {
      {R"([1] {"a":1} [2])", 1,
       "plugin_api - getRowsChan Decode failed: json: cannot unmarshal object into value of type []interface {}"},
      {R"([1] [2] "x")", 2,
       "plugin_api - getRowsChan Decode failed: json: cannot unmarshal string into value of type []interface {}"},
      {"[1] [2", 1, "plugin_api - getRowsChan Decode failed: unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    json::ValueStream stream(c.body);
    RowsReader reader(stream);
    EXPECT_EQ(Drain(reader.Rows()).size(), c.rows_before);
    const rt::Error err = reader.Finish();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(reader.Finish().Message(), c.error);  // finishing again gives the same answer
  }
}

TEST(RowsReader, FinishingDoesNotWaitForAConsumerThatStoppedReading) {
  std::string body;
  // A thousand rows outnumber the queue, so the reader must block on a full queue once the one row
  // below is taken.
  for (int i = 0; i < 1000; ++i) body += "[" + std::to_string(i) + "]\n";
  json::ValueStream stream(body);
  RowsReader reader(stream);
  plugin_use_case::RowsReceiver rows = reader.Rows();
  plugin_use_case::ExportRow row;
  ASSERT_EQ(rows.Recv(rt::Context::Background(), row), rt::ChanStatus::Ok);
  EXPECT_EQ(json::Marshal(row), "[0]");
  // The reader is now blocked on the full queue; finishing stops it without an error.
  EXPECT_FALSE(reader.Finish());
  std::size_t left = 0;
  while (rows.Recv(rt::Context::Background(), row) == rt::ChanStatus::Ok) ++left;
  // Rows queued before Finish can still be received after it, never more than the queue holds.
  EXPECT_LE(left, plugin_use_case::kRowsQueueCapacity);
}

TEST(RowsReader, GoingOutOfScopeWithoutFinishingStopsTheReader) {
  std::string body;
  for (int i = 0; i < 100; ++i) body += "[1]";
  json::ValueStream stream(body);
  // The receiver is kept outside the block so the queue can be drained after the reader's
  // destructor has run.
  std::optional<plugin_use_case::RowsReceiver> rows;
  {
    RowsReader reader(stream);
    rows = reader.Rows();
  }
  // Stopped and joined: the queue is closed, with at most a full queue of rows left in it.
  EXPECT_LE(Drain(*rows).size(), plugin_use_case::kRowsQueueCapacity);
}

}  // namespace
}  // namespace api::http::export_api
