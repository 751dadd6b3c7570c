/*
 * Implements MemorySource. The move constructor rebuilds the view when the bytes are owned.
 * ReadSome copies from the current position, trimmed to max_chunk_ when that is nonzero.
 */
#include "clickhouse-client/wire/byte_source.hpp"

#include <algorithm>
#include <cstring>

namespace clickhouse_client::wire {

MemorySource::MemorySource(MemorySource&& other) noexcept : max_chunk_(other.max_chunk_) {
  // After owned_ is moved, a view into it may dangle, for example with a short string stored
  // inline, so the view is rebuilt over the new string.
  const bool owning = other.data_.data() == other.owned_.data();
  const std::size_t size = other.data_.size();
  pos_ = other.pos_;
  if (owning) {
    owned_ = std::move(other.owned_);
    data_ = std::string_view(owned_.data(), size);
  } else {
    data_ = other.data_;
  }
  other.data_ = {};
  other.pos_ = 0;
}

rt::Result<std::size_t> MemorySource::ReadSome(void* dst, std::size_t n) {
  std::size_t take = std::min(n, data_.size() - pos_);
  if (max_chunk_ != 0) take = std::min(take, max_chunk_);
  if (take != 0) std::memcpy(dst, data_.data() + pos_, take);
  pos_ += take;
  return take;
}

}  // namespace clickhouse_client::wire
