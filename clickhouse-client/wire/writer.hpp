#pragma once
// Builds outgoing packets in memory; the transport sends the buffer in one write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace clickhouse_client::wire {

class Writer {
 public:
  void WriteVarUInt(std::uint64_t value) {
    while (value >= 0x80) {
      buf_.push_back(static_cast<char>((value & 0x7f) | 0x80));
      value >>= 7;
    }
    buf_.push_back(static_cast<char>(value));
  }
  void WriteString(std::string_view s) {
    WriteVarUInt(s.size());
    buf_.append(s);
  }
  void WriteBytes(const void* data, std::size_t n) { buf_.append(static_cast<const char*>(data), n); }
  // Little-endian, as the host stores it (the reader asserts a little-endian host).
  template <class T>
  void WriteFixed(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    WriteBytes(&value, sizeof(T));
  }

  const std::string& Data() const noexcept { return buf_; }
  std::string& Buffer() noexcept { return buf_; }
  std::size_t Size() const noexcept { return buf_.size(); }
  std::string Take() { return std::exchange(buf_, {}); }
  void Clear() noexcept { buf_.clear(); }

 private:
  std::string buf_;
};

}  // namespace clickhouse_client::wire
