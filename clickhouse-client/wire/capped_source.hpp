#pragma once
// A source that passes reads through and, while a cap is set, never takes more than the cap
// from the source beneath: a read past it fails. For a bounded look at what follows in a
// stream, such as the tail of a result its caller has stopped reading.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "clickhouse-client/wire/byte_source.hpp"

namespace clickhouse_client::wire {

class CappedSource final : public ByteSource {
 public:
  explicit CappedSource(ByteSource& inner) : inner_(inner) {}

  // From now on at most `bytes` more are read from the source beneath.
  void SetCap(std::uint64_t bytes) noexcept { left_ = bytes; }
  void RemoveCap() noexcept { left_.reset(); }

  rt::Result<std::size_t> ReadSome(void* dst, std::size_t n) override {
    if (left_) {
      if (*left_ == 0 && n > 0) return rt::Fail("read cap reached");
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *left_));
    }
    auto got = inner_.ReadSome(dst, n);
    if (got && left_) *left_ -= *got;
    return got;
  }

 private:
  ByteSource& inner_;
  std::optional<std::uint64_t> left_;
};

}  // namespace clickhouse_client::wire
