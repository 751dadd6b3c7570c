#pragma once
// The JSON text of one chunk's rows, kept in pieces: a batch of any length (with a limit of 0
// the whole result) grows without copying what it holds, and the writer sends the pieces in one
// gathered write. A batch of ordinary size keeps the runs of row text it was written in as its
// pieces; past kAdoptBytes the runs are copied into large pieces instead, whose pages the system
// can map in large steps (see heap::HugePageText): mapping hundreds of megabytes 4 KiB at a time
// costs several times the writing of the text.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/heap/heap.hpp"

namespace database_clickhouse::row_encoding {

class BatchText {
 public:
  static constexpr std::size_t kAdoptBytes = std::size_t{4} << 20;
  static constexpr std::size_t kLargePieceBytes = std::size_t{32} << 20;

  BatchText() { pieces_.emplace_back("["); }

  // Takes row text: row objects, each followed by a comma.
  void Append(std::string rows_text) {
    if (rows_text.empty()) return;
    if (!large_ && bytes_ + rows_text.size() <= kAdoptBytes) {
      bytes_ += rows_text.size();
      pieces_.push_back(std::move(rows_text));
      return;
    }
    bytes_ += rows_text.size();
    std::string_view text = rows_text;
    while (!text.empty()) {
      if (!large_ || pieces_.back().size() == pieces_.back().capacity()) {
        pieces_.push_back(heap::HugePageText(kLargePieceBytes));
        large_ = true;
      }
      std::string& tail = pieces_.back();
      const std::size_t n = std::min(text.size(), tail.capacity() - tail.size());
      tail.append(text.data(), n);
      text.remove_prefix(n);
    }
  }
  // Closes the row list and hands the pieces over; the batch is not used afterwards.
  std::vector<std::string> Take() && {
    std::string& tail = pieces_.back();
    if (tail.back() == ',') {
      tail.back() = ']';  // in place of the comma after the last row
    } else {
      tail += ']';
    }
    return std::move(pieces_);
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t bytes_ = 0;
  bool large_ = false;  // the last piece is a large one being filled
};

}  // namespace database_clickhouse::row_encoding
