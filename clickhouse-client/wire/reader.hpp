#pragma once
// Buffered reading of ClickHouse wire primitives from a ByteSource.
//
// Every read that could allocate takes an explicit upper bound from the caller, so a corrupt or
// hostile length turns into a clear error instead of a huge allocation. A stream that ends in
// the middle of a value yields an error that Is(UnexpectedEnd()).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

#include "clickhouse-client/wire/byte_source.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::wire {

static_assert(std::endian::native == std::endian::little,
              "the wire format is little-endian and values are copied as they stand");

// Sentinel: the stream ended before a value was complete.
const rt::Error& UnexpectedEnd();

class Reader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;
  // Largest span Borrow() hands out; the buffer never grows beyond this.
  static constexpr std::size_t kMaxBorrow = 1 << 20;

  explicit Reader(ByteSource& source, std::size_t buffer_size = kDefaultBufferSize);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Fills dst with exactly n bytes (large reads bypass the buffer).
  rt::Status ReadExact(void* dst, std::size_t n) {
    if (end_ - pos_ >= n) {
      if (n != 0) std::memcpy(dst, buf_.get() + pos_, n);
      pos_ += n;
      return {};
    }
    return ReadExactSlow(dst, n);
  }

  // Skips n bytes without keeping them.
  rt::Status Skip(std::uint64_t n);

  // Unsigned LEB128, at most 10 bytes; anything longer or overflowing 64 bits is an error.
  rt::Result<std::uint64_t> ReadVarUInt() {
    if (end_ - pos_ >= 10) {
      std::uint64_t value = 0;
      const std::byte* p = buf_.get() + pos_;
      for (unsigned i = 0; i < 10; ++i) {
        const auto b = static_cast<std::uint8_t>(p[i]);
        if (i == 9 && b > 1) break;
        value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
        if ((b & 0x80) == 0) {
          pos_ += i + 1;
          return value;
        }
      }
      return rt::Fail("malformed VarUInt: longer than 10 bytes or wider than 64 bits");
    }
    return ReadVarUIntSlow();
  }

  // A VarUInt length followed by that many bytes. A length above max_length is an error.
  rt::Result<std::string> ReadString(std::size_t max_length);
  // Same, into `out` (replacing its contents), so a caller can reuse one buffer.
  rt::Status ReadStringInto(std::string& out, std::size_t max_length);
  // Appends the string's bytes to `out` and returns their length; for columns that keep all
  // their strings in one buffer. `max_length` bounds this one string.
  rt::Result<std::size_t> AppendString(std::string& out, std::size_t max_length);

  // Appends exactly n bytes to `out`, growing it only as the data arrives, so a length claimed
  // by a short stream costs no more memory than the bytes actually present.
  rt::Status AppendBytes(std::string& out, std::size_t n) {
    if (end_ - pos_ >= n) {
      out.append(reinterpret_cast<const char*>(buf_.get() + pos_), n);
      pos_ += n;
      return {};
    }
    return AppendBytesSlow(out, n);
  }

  // A fixed-width little-endian value (integers, floats, bool as one byte).
  template <class T>
  rt::Result<T> ReadFixed() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    if (auto st = ReadExact(&value, sizeof(T)); !st) return rt::Fail(st.error());
    return value;
  }

  // A view of the next n bytes, valid until the next call on this reader; n ≤ kMaxBorrow.
  // Lets a column copy or inspect bytes in place without allocating per value.
  rt::Result<std::span<const std::byte>> Borrow(std::size_t n);

  // True when the stream has ended and nothing is left in the buffer. May block on the source.
  rt::Result<bool> AtEnd();
  // The next byte without consuming it; an error at the end of the stream.
  rt::Result<std::uint8_t> PeekByte();

  // The bytes already buffered, for decoders that parse many small values in place; they
  // stay valid until the next call that reads. Consume(n) takes n of them (n ≤ their size).
  std::span<const std::byte> Buffered() const noexcept { return {buf_.get() + pos_, end_ - pos_}; }
  void Consume(std::size_t n) noexcept { pos_ += n; }

  // Bytes consumed so far, for error messages and accounting.
  std::uint64_t Position() const noexcept { return consumed_before_ + pos_; }

 private:
  rt::Status ReadExactSlow(void* dst, std::size_t n);
  rt::Status AppendBytesSlow(std::string& out, std::size_t n);
  rt::Result<std::uint64_t> ReadVarUIntSlow();
  // Makes at least `want` bytes available in the buffer (want ≤ capacity). False at the end.
  rt::Result<bool> Fill(std::size_t want);
  rt::Error EndError(std::size_t needed) const;

  ByteSource& source_;
  std::unique_ptr<std::byte[]> buf_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t consumed_before_ = 0;
  bool eof_ = false;
};

}  // namespace clickhouse_client::wire
