#pragma once
// Writes result rows as JSON row objects straight from the decoded columns, without building
// a map per row: the key order (column names in byte order, a later column of the same name
// winning, Array and Tuple columns left out) is worked out once per result, and each block's
// columns are bound once to typed readers for the common types. A row is planned first (which
// column gives each key, and how long its text can be) and then written into room made once,
// so values are written with plain stores rather than one string append each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clickhouse-client/columns/block.hpp"
#include "internal/database-clickhouse/plugin-use-case/cell_json.hpp"
#include "tools/runtime/error.hpp"

namespace database_clickhouse::plugin_use_case {

struct ResultColumn {
  std::string name;
  std::string type;  // as the server writes it
};

class RowEncoder {
 public:
  explicit RowEncoder(const std::vector<ResultColumn>& columns);

  // Binds the columns of the next block; it must carry the planned columns in their order.
  rt::Status Bind(const clickhouse_client::columns::Block& block);
  // Appends the row object of `row` of the bound block.
  void AppendRow(std::string& out, std::size_t row) const;

 private:
  enum class Reader : std::uint8_t {
    kGeneric,
    kInt8, kInt16, kInt32, kInt64,
    kUInt8, kUInt16, kUInt32, kUInt64,
    kFloat32, kFloat64,
    kString, kLowCardinalityString, kFixedString,
    kDateTime, kDecimal32, kDecimal64,
  };
  struct Planned {
    CellRule rule;
    bool excluded;
  };
  struct Bound {
    Reader reader = Reader::kGeneric;
    CellRule rule = CellRule::kNatural;
    const clickhouse_client::columns::Column* column = nullptr;  // the block's column
    const std::uint8_t* nulls = nullptr;                          // Nullable: its null map
    const clickhouse_client::columns::Column* data = nullptr;    // the typed values
    const clickhouse_client::columns::TimeZone* zone = nullptr;
    int scale = 0;
    mutable DateTimeWriter date_time;  // remembers the day of the column's last value
  };
  struct Key {
    std::string prefix;             // a comma, the JSON key and its colon; the first key skips the comma
    std::string padded;             // the prefix followed by room to copy a fixed stretch of it
    std::vector<std::size_t> from;  // candidate columns, the last of that name first
  };
  static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

  // Whether the value of column `index` at `row` is left out of the row; a generic value that
  // is not is converted into the column's scratch text on the way.
  bool LeftOut(std::size_t index, std::size_t row) const;
  // The most bytes the value of column `index` at `row` can take.
  std::size_t ValueRoom(std::size_t index, std::size_t row) const;
  // Writes the value of column `index` at `row` and returns the end of what it wrote.
  char* WriteValue(char* p, std::size_t index, std::size_t row) const;

  std::vector<Planned> planned_;
  std::vector<Key> keys_;
  std::vector<Bound> bound_;
  // Per row: the column that gives each key (kNoColumn: the key is left out), and the text of
  // generic values, converted while planning.
  mutable std::vector<std::size_t> winners_;
  mutable std::vector<std::string> scratch_;
};

}  // namespace database_clickhouse::plugin_use_case
