#pragma once
// ClickHouse compressed frames: a 16-byte CityHash128 of the rest of the frame, a method byte,
// the UInt32 size of the frame without the checksum, the UInt32 uncompressed size, and the
// payload (a raw LZ4 block for method 0x82).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "clickhouse-client/wire/byte_source.hpp"
#include "clickhouse-client/wire/reader.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::compress {

inline constexpr std::uint8_t kMethodNone = 0x02;
inline constexpr std::uint8_t kMethodLz4 = 0x82;
inline constexpr std::uint8_t kMethodZstd = 0x90;
inline constexpr std::size_t kChecksumSize = 16;
inline constexpr std::size_t kHeaderSize = 9;
// Frames the server writes are about max_compress_block_size (1 MiB by default); anything far
// beyond this is a corrupt or hostile length, refused before allocating.
inline constexpr std::size_t kMaxFrameSize = 256u << 20;

// Appends `data` to `out` as LZ4 frames (several when it is large).
void AppendLz4Frames(std::string& out, std::string_view data);

// Serves the uncompressed bytes of the frames that follow in `raw`. It reads a new frame only
// when the previous one is used up, so a block that ends on a frame boundary leaves `raw`
// positioned right after it.
class DecompressingSource final : public wire::ByteSource {
 public:
  explicit DecompressingSource(wire::Reader& raw) : raw_(raw) {}
  rt::Result<std::size_t> ReadSome(void* dst, std::size_t n) override;
  // True when no decompressed byte is left over from the current frame.
  bool Drained() const noexcept { return pos_ == size_; }

 private:
  rt::Status NextFrame();

  wire::Reader& raw_;
  std::unique_ptr<char[]> frame_;
  std::size_t frame_capacity_ = 0;
  std::unique_ptr<char[]> plain_;
  std::size_t plain_capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
};

}  // namespace clickhouse_client::compress
