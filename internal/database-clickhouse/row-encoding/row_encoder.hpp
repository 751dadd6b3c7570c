#pragma once
// Writes result rows as JSON row objects straight from the decoded columns, without building
// a map per row: the key order (column names in byte order, a later column of the same name
// winning, Array and Tuple columns left out) is worked out once per result, and each block's
// columns are bound once to typed readers for the common types. A row is planned first (which
// column gives each key, and how long its text can be) and then written into room made once,
// so values are written with plain stores rather than one string append each. When every key
// of a block comes from the same column in every row (no value can be left out), that plan is
// made once per block and a run of rows is sized and written in one go.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clickhouse-client/columns/block.hpp"
#include "internal/database-clickhouse/row-encoding/cell_json.hpp"
#include "tools/runtime/error.hpp"

namespace database_clickhouse::row_encoding {

struct ResultColumn {
  std::string name;
  std::string type;  // as the server writes it
};

class RowEncoder {
 public:
  explicit RowEncoder(const std::vector<ResultColumn>& columns);
  // A block's plan points into the encoder's own keys and columns.
  RowEncoder(const RowEncoder&) = delete;
  RowEncoder& operator=(const RowEncoder&) = delete;

  // Binds the columns of the next block; it must carry the planned columns in their order.
  rt::Status Bind(const clickhouse_client::columns::Block& block);
  // Appends the row object of `row` of the bound block.
  void AppendRow(std::string& out, std::size_t row) const;
  // Appends the row objects of rows [from, to) of the bound block, each followed by a comma,
  // and, unless `ends` is null, the end in `out` of each row's text (its comma included) to
  // `ends`. An encoder is used by one thread at a time; two encoders bound to the same block
  // may write rows at once.
  void AppendRows(std::string& out, std::size_t from, std::size_t to, std::vector<std::size_t>* ends) const;

 private:
  enum class Reader : std::uint8_t {
    kGeneric,
    kInt8,
    kInt16,
    kInt32,
    kInt64,
    kUInt8,
    kUInt16,
    kUInt32,
    kUInt64,
    kFloat32,
    kFloat64,
    kString,
    kLowCardinalityString,
    kFixedString,
    kDateTime,
    kDecimal32,
    kDecimal64,
  };
  struct Planned {
    CellRule rule;
    bool excluded;
  };
  struct Bound;
  // Writes the value of one row of a bound column (null included); chosen at binding for the
  // column's reader, so rows do not choose again.
  using StepWriter = char* (*)(const Bound& bound, char* p, std::size_t row);
  struct Bound {
    Reader reader = Reader::kGeneric;
    StepWriter write = nullptr;  // all readers but kGeneric
    CellRule rule = CellRule::kNatural;
    const clickhouse_client::columns::Column* column = nullptr;  // the block's column
    const std::uint8_t* nulls = nullptr;                         // Nullable: its null map
    const clickhouse_client::columns::Column* data = nullptr;    // the typed values
    const clickhouse_client::columns::TimeZone* zone = nullptr;
    std::optional<std::int32_t> fixed_offset;  // the zone's, when it never changes
    int scale = 0;
    mutable DateTimeWriter date_time;  // remembers the day of the column's last value
  };
  struct Key {
    std::string prefix;             // a comma, the JSON key and its colon; the first key skips the comma
    std::string padded;             // the prefix followed by room to copy a fixed stretch of it
    std::vector<std::size_t> from;  // candidate columns, the last of that name first
  };
  // One key of a block whose keys always come from the same columns.
  struct Step {
    StepWriter write;    // bound->write, kept here beside the prefix the row loop reads
    const Bound* bound;  // the column that gives the key
    const char* prefix;  // in its Key::padded, without the comma for the first key
    std::size_t length;
  };
  static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

  // Whether the value of column `index` can be left out of some row (so that another column
  // of its name, or none, gives the key).
  bool MayBeLeftOut(std::size_t index) const;
  // Makes the block's plan, after its columns are bound.
  void PlanBlock();
  // The room rows [from, to) need for the values of String column `index` beyond the fixed
  // part of each value's room, which fixed_row_room_ holds.
  std::size_t RangeRoom(std::size_t index, std::size_t from, std::size_t to) const;

  // Whether the value of column `index` at `row` is left out of the row; a generic value that
  // is not is converted into the column's scratch text on the way.
  bool LeftOut(std::size_t index, std::size_t row) const;
  // The most bytes the value of column `index` at `row` can take.
  std::size_t ValueRoom(std::size_t index, std::size_t row) const;
  // Writes the value of column `index` at `row` and returns the end of what it wrote.
  char* WriteValue(char* p, std::size_t index, std::size_t row) const;
  // The same for a column known to have reader R (and not null at `row`).
  template <Reader R>
  static char* WriteAs(const Bound& b, char* p, std::size_t row);
  template <Reader R, bool kNullable>
  static char* WriteStep(const Bound& b, char* p, std::size_t row);
  static StepWriter StepWriterFor(const Bound& b);

  std::vector<Planned> planned_;
  std::vector<Key> keys_;
  std::vector<Bound> bound_;
  // The block's plan when its keys always come from the same columns (empty otherwise, or when
  // the row has no keys): the steps, the room of a row apart from values of varying length, and
  // the columns whose values vary in length.
  std::vector<Step> steps_;
  bool fixed_plan_ = false;
  std::size_t fixed_row_room_ = 0;
  std::vector<std::size_t> varying_;
  // Per row: the column that gives each key (kNoColumn: the key is left out), and the text of
  // generic values, converted while planning.
  mutable std::vector<std::size_t> winners_;
  mutable std::vector<std::string> scratch_;
};

}  // namespace database_clickhouse::row_encoding
