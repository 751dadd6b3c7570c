#pragma once
// Where the decoder's bytes come from: a socket, a decompressing stream, an HTTP body or a
// fixture in memory. The decoder pulls; a source never has to hold more than one read.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "tools/runtime/error.hpp"

namespace clickhouse_client::wire {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most n bytes into dst. Returns how many were read; 0 means the end of the stream
  // (never returned for n > 0 while more data may still come).
  virtual rt::Result<std::size_t> ReadSome(void* dst, std::size_t n) = 0;
};

// A source over bytes held in memory: fixtures, fuzz inputs, already-decompressed frames.
// The optional chunk limit makes each ReadSome return at most that many bytes, so tests can
// show that nothing depends on how the stream happens to be split.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t max_chunk = 0)
      : owned_(std::move(bytes)), data_(owned_), max_chunk_(max_chunk) {}
  // Borrows the bytes: they must outlive the source.
  static MemorySource View(std::string_view bytes, std::size_t max_chunk = 0) { return MemorySource(bytes, max_chunk); }

  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;
  MemorySource(MemorySource&& other) noexcept;
  MemorySource& operator=(MemorySource&&) = delete;

  rt::Result<std::size_t> ReadSome(void* dst, std::size_t n) override;

  std::size_t Remaining() const noexcept { return data_.size() - pos_; }

 private:
  MemorySource(std::string_view view, std::size_t max_chunk) : data_(view), max_chunk_(max_chunk) {}
  std::string owned_;
  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t max_chunk_ = 0;
};

}  // namespace clickhouse_client::wire
