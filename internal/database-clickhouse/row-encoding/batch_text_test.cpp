#include "internal/database-clickhouse/row-encoding/batch_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace database_clickhouse::row_encoding {
namespace {

std::string Joined(std::vector<std::string> pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += piece;
  return out;
}

TEST(BatchTextTest, EmptyBatchIsAnEmptyList) { EXPECT_EQ(Joined(BatchText().Take()), "[]"); }

// Small batches keep their runs; a batch past the adoption bound copies runs into large pieces,
// a run split across two of them where one fills up: the text must come out whole either way.
TEST(BatchTextTest, RowTextComesOutWholeAcrossPieces) {
  for (const std::size_t runs : {std::size_t{3}, std::size_t{150}}) {
    BatchText batch;
    std::string want = "[";
    for (std::size_t i = 0; i < runs; ++i) {
      // Runs of uneven lengths, about 300 KB, so that the large pieces fill at odd offsets.
      const std::string run =
          "{\"r\":" + std::to_string(i) + ",\"pad\":\"" + std::string(300000 + i * 7, 'a' + i % 26) + "\"},";
      want += run;
      batch.Append(run);
    }
    want.back() = ']';
    const std::vector<std::string> pieces = std::move(batch).Take();
    if (runs > 100) {
      EXPECT_LT(pieces.size(), runs) << "a large batch keeps its runs as pieces";
    }
    EXPECT_TRUE(Joined(pieces) == want) << runs << " runs";
  }
}

}  // namespace
}  // namespace database_clickhouse::row_encoding
