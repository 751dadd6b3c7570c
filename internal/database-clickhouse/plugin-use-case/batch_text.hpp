#pragma once
// The JSON text of one chunk's rows, kept as the runs of row text it was written in: a batch
// of any length (with a limit of 0 the whole result) grows without copying what it holds, and
// the writer sends the pieces in one gathered write.
#include <string>
#include <vector>

namespace database_clickhouse::plugin_use_case {

class BatchText {
 public:
  BatchText() { pieces_.emplace_back("["); }

  // Takes row text: row objects, each followed by a comma.
  void Append(std::string rows_text) {
    if (!rows_text.empty()) pieces_.push_back(std::move(rows_text));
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
};

}  // namespace database_clickhouse::plugin_use_case
