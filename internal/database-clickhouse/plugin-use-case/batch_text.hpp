#pragma once
// The JSON text of one chunk's rows, kept in pieces of bounded size: a batch of any length
// (with a limit of 0 the whole result) grows without ever copying what it already holds, and
// the writer sends the pieces in one gathered write.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace database_clickhouse::plugin_use_case {

class BatchText {
 public:
  // Large enough that a gathered write of a chunk has few pieces, small enough that a piece
  // costs little beside a small chunk.
  static constexpr std::size_t kPieceBytes = 256 * 1024;

  // `expected_bytes`: about how long the batch will be (the last one's length), to size its
  // first piece once instead of regrowing it.
  explicit BatchText(std::size_t expected_bytes = 0) { StartPiece(expected_bytes); }

  // The piece to append to.
  std::string& Tail() { return pieces_.back(); }
  // Called after each complete row: a full piece is closed and the next one started.
  void EndRow() {
    if (pieces_.back().size() >= kPieceBytes) {
      bytes_before_tail_ += pieces_.back().size();
      StartPiece(kPieceBytes);
    }
  }
  std::size_t Bytes() const { return bytes_before_tail_ + pieces_.back().size(); }
  // Hands the pieces over; the batch is not used afterwards.
  std::vector<std::string> Take() && {
    if (pieces_.size() > 1 && pieces_.back().empty()) pieces_.pop_back();
    return std::move(pieces_);
  }

 private:
  void StartPiece(std::size_t expected) {
    pieces_.emplace_back();
    // A little room beyond the expected length (and the threshold), so the last row seldom
    // regrows the piece.
    if (expected > 0) pieces_.back().reserve(std::min(expected + expected / 8, kPieceBytes + kPieceBytes / 16));
  }

  std::vector<std::string> pieces_;
  std::size_t bytes_before_tail_ = 0;
};

}  // namespace database_clickhouse::plugin_use_case
