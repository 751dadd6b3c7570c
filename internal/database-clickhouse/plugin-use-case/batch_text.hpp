#pragma once
// The JSON text of one chunk's rows, kept in pieces of bounded size: a batch of any length
// (with a limit of 0 the whole result) grows without ever copying what it already holds, each
// piece is filled to its capacity before the next is started (so a batch holds little more
// than its text), and the writer sends the pieces in one gathered write.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace database_clickhouse::plugin_use_case {

class BatchText {
 public:
  // Large enough that a gathered write of a chunk has few pieces, small enough that a piece
  // costs little beside a small chunk.
  static constexpr std::size_t kPieceBytes = 256 * 1024;

  // `expected_bytes`: about how long the batch will be (the last one's length), to size its
  // first piece once instead of regrowing it. The batch opens its row list.
  explicit BatchText(std::size_t expected_bytes = 0) {
    StartPiece(expected_bytes);
    Append("[");
  }

  // Appends row text: row objects, each followed by a comma.
  void Append(std::string_view text) {
    while (!text.empty()) {
      std::string* tail = &pieces_.back();
      if (tail->size() == tail->capacity()) {
        if (tail->size() >= kPieceBytes) {
          bytes_before_tail_ += tail->size();
          StartPiece(kPieceBytes);
          tail = &pieces_.back();
        } else {  // a small first piece grows (by doubling) up to a full one
          tail->reserve(std::min(std::max(2 * tail->capacity(), tail->size() + text.size()), kPieceBytes));
        }
      }
      const std::size_t n = std::min(text.size(), tail->capacity() - tail->size());
      tail->append(text.data(), n);
      text.remove_prefix(n);
    }
  }
  std::size_t Bytes() const { return bytes_before_tail_ + pieces_.back().size(); }
  // Closes the row list and hands the pieces over; the batch is not used afterwards.
  std::vector<std::string> Take() && {
    std::string& tail = pieces_.back();
    if (tail.back() == ',') {
      tail.back() = ']';  // the comma after the last row
    } else {
      tail += ']';
    }
    return std::move(pieces_);
  }

 private:
  void StartPiece(std::size_t expected) {
    pieces_.emplace_back();
    if (expected > 0) pieces_.back().reserve(std::min(expected + expected / 8, kPieceBytes));
  }

  std::vector<std::string> pieces_;
  std::size_t bytes_before_tail_ = 0;
};

}  // namespace database_clickhouse::plugin_use_case
