// The decoding threads of a load against the real test server: system.numbers sends blocks of
// max_block_size rows, so a query of 1,000 numbers arrives in ten blocks of 100.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "clickhouse-client/connection.hpp"
#include "internal/database-clickhouse/row-encoding/block_prefetch.hpp"
#include "internal/database-clickhouse/row-encoding/row_text_stream.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/services.hpp"
#include "tools/runtime/task_group.hpp"
#include "tools/runtime/task_pool.hpp"

namespace database_clickhouse::row_encoding {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kRows = 1000;
constexpr std::size_t kBlocks = 10;
constexpr std::string_view kSql = "SELECT number FROM system.numbers LIMIT 1000";
// Time enough for a thread that ignores being told not to decode ahead to show it.
constexpr auto kGrace = 30ms;

class BlockPrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SERVICES();
    auto c =
        clickhouse_client::Connection::Open("clickhouse://default@" + testsupport::ServiceValue("CLICKHOUSE_HOST") +
                                            ":" + testsupport::ServiceValue("CLICKHOUSE_TCP_PORT") + "/default");
    ASSERT_TRUE(c) << c.error().Message();
    conn_.emplace(std::move(*c));
  }
  // Runs the query afresh; what a previous run left is stopped.
  void Start() {
    result_.reset();
    std::tie(query_ctx_, stop_query_) = rt::WithCancel(rt::Context::Background());
    auto r = conn_->Query(query_ctx_, kSql, {{.name = "max_block_size", .value = "100"}});
    ASSERT_TRUE(r) << r.error().Message();
    result_.emplace(std::move(*r));
  }

  std::optional<clickhouse_client::Connection> conn_;
  rt::Context query_ctx_ = rt::Context::Background();
  rt::CancelFunc stop_query_;
  std::optional<clickhouse_client::Result> result_;
};

// However the reader chooses block by block, every number comes once and in order, and the
// thread takes the block after the one handed over from the result only when told to decode
// ahead: a slow stream holds one block, not two.
TEST_F(BlockPrefetchTest, DecodesAheadExactlyWhenToldAndLosesNoRow) {
  const struct {
    const char* name;
    std::function<bool(std::size_t)> ahead;  // by blocks handed over before
  } choices[] = {
      {"always", [](std::size_t) { return true; }},
      {"never", [](std::size_t) { return false; }},
      {"every other block", [](std::size_t handed) { return handed % 2 == 1; }},
  };
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.name);
    ASSERT_NO_FATAL_FAILURE(Start());
    BlockPrefetch prefetch(*result_, query_ctx_, stop_query_);
    std::uint64_t want = 0;
    std::size_t handed = 0;
    for (;;) {
      const bool ahead = choice.ahead(handed);
      auto block = prefetch.Next(ahead);
      ASSERT_TRUE(block) << block.error().Message();
      if (!*block) break;
      ++handed;
      ASSERT_EQ((*block)->columns.size(), 1u);
      for (std::size_t row = 0; row < (*block)->rows; ++row) {
        ASSERT_EQ((*block)->columns[0].column->ValueAt(row).AsUInt(), want) << "block " << handed;
        ++want;
      }
      if (ahead) {
        EXPECT_TRUE(testsupport::Eventually([&] { return prefetch.Decoded() == handed + 1; }, 5s, 5ms))
            << "block " << handed << " not decoded ahead";
      } else {
        std::this_thread::sleep_for(kGrace);
        EXPECT_EQ(prefetch.Decoded(), handed) << "decoded ahead of block " << handed << " unasked";
      }
    }
    EXPECT_EQ(want, kRows);
    EXPECT_EQ(handed, kBlocks);
    EXPECT_FALSE(result_->Err()) << result_->Err().Message();
  }
}

// A reader that leaves while the thread waits to be asked for the next block: the thread ends
// with it, and the query is stopped.
TEST_F(BlockPrefetchTest, EndsWhileWaitingToBeAsked) {
  ASSERT_NO_FATAL_FAILURE(Start());
  {
    BlockPrefetch prefetch(*result_, query_ctx_, stop_query_);
    for (int i = 0; i < 2; ++i) {
      auto block = prefetch.Next(false);
      ASSERT_TRUE(block && *block);
    }
    std::this_thread::sleep_for(kGrace);
    ASSERT_EQ(prefetch.Decoded(), 2u);
  }  // joins the thread: a wait that the stop does not end hangs here
  EXPECT_TRUE(query_ctx_.Done());
}

// RowTextStream decodes ahead for a caller that takes the rows at once, and not for one that
// takes longer to hand a block's text on than the stream took to make it, nor before the first
// block has shown the caller's pace. The test's own waits count as the caller's pace, so a
// fast caller is looked at only once.
TEST_F(BlockPrefetchTest, RowTextDecodesAheadOnlyForACallerThatKeepsUp) {
  for (const auto pause : {0ms, 300ms}) {
    SCOPED_TRACE(pause.count());
    ASSERT_NO_FATAL_FAILURE(Start());
    RowTextStream rows(*result_, query_ctx_, stop_query_, 0);
    std::vector<RowRun> runs;
    std::uint64_t seen = 0;
    auto take = [&] {
      auto more = rows.Next(runs);
      ASSERT_TRUE(more && *more);
      for (const RowRun& run : runs) seen += run.rows;
    };
    ASSERT_NO_FATAL_FAILURE(take());
    if (pause > 0ms) {
      std::this_thread::sleep_for(kGrace);
      EXPECT_EQ(rows.BlocksDecoded(), 1u) << "decoded ahead of the first block";
      std::this_thread::sleep_for(pause);
    }
    ASSERT_NO_FATAL_FAILURE(take());
    if (pause == 0ms) {
      EXPECT_TRUE(testsupport::Eventually([&] { return rows.BlocksDecoded() == 3; }, 5s, 5ms))
          << "a fast caller's third block not decoded ahead";
    } else {
      std::this_thread::sleep_for(kGrace);
      EXPECT_EQ(rows.BlocksDecoded(), 2u) << "decoded ahead for a slow caller";
    }
    EXPECT_EQ(seen, 200u);
  }
}

// A load's stream runs its decoder and its row-writing helper as tasks on the pool its reader
// runs on: loads one after another on a pool that keeps three threads start no thread past
// those three, so every task of a load has ended and given its thread back when the load is
// over. Blocks of many runs, shared between the reader and the helper, come out whole and in
// row order.
TEST_F(BlockPrefetchTest, RowTextRunsOnThePoolOfItsLoadAndKeepsSharedBlocksInOrder) {
  constexpr std::uint64_t kLongRows = 30000;  // three blocks of ten runs each
  std::string want;
  for (std::uint64_t n = 0; n < kLongRows; ++n) want += "{\"number\":" + std::to_string(n) + "},";
  auto pool = std::make_shared<rt::TaskPool>(3);
  for (int load = 0; load < 3; ++load) {
    SCOPED_TRACE(load);
    std::string got;
    rt::TaskGroup reader(rt::Context::Background(), pool);
    reader.Go([&](const rt::Context& ctx) -> rt::Status {
      auto [query_ctx, stop_query] = rt::WithCancel(ctx);
      auto result = conn_->Query(query_ctx, "SELECT number FROM system.numbers LIMIT " + std::to_string(kLongRows),
                                 {{.name = "max_block_size", .value = "10000"}});
      if (!result) return rt::Fail(result.error());
      RowTextStream rows(*result, query_ctx, stop_query, 0);
      std::vector<RowRun> runs;
      for (;;) {
        auto more = rows.Next(runs);
        if (!more) return rt::Fail(more.error());
        if (!*more) break;
        for (const RowRun& run : runs) got += run.text;
      }
      if (result->Err()) return rt::Fail(result->Err());
      return {};
    });
    const rt::Error failed = reader.Wait();
    ASSERT_FALSE(failed) << failed.Message();
    EXPECT_TRUE(got == want) << "rows lost, repeated or out of order: " << got.size() << " bytes of " << want.size();
  }
  EXPECT_EQ(pool->ThreadsStarted(), 3u) << "a load's task ran beside the pool, or kept its thread after the load";
}

}  // namespace
}  // namespace database_clickhouse::row_encoding
