/*
 * Writes and reads compressed frames. AppendLz4Frames cuts data into pieces of at most 1 MiB and
 * compresses each with LZ4. It puts the CityHash128 of header and payload in front of each frame.
 * DecompressingSource reads one frame at a time from raw, checks its sizes and checksum, and hands
 * out the plain bytes until they are used up.
 */
#include "clickhouse-client/compress/frame.hpp"

#include <lz4.h>

#include <algorithm>
#include <cstring>

#include "clickhouse-client/compress/city_hash.hpp"

namespace clickhouse_client::compress {
namespace {

// Keeps each frame's input near the size the server itself uses.
constexpr std::size_t kMaxInputPerFrame = 1u << 20;

// Reallocates without copying, so old contents are lost; each caller writes the buffer afresh
// after growing it.
void Grow(std::unique_ptr<char[]>& buf, std::size_t& capacity, std::size_t want) {
  if (capacity >= want) return;
  buf = std::make_unique<char[]>(want);
  capacity = want;
}

}  // namespace

void AppendLz4Frames(std::string& out, std::string_view data) {
  std::size_t offset = 0;
  // A do loop, so empty data still yields one frame whose plain size is 0; 2^20 + 17 bytes yield
  // frames holding 1048576 and 17 bytes.
  do {
    const std::size_t n = std::min(data.size() - offset, kMaxInputPerFrame);
    const std::size_t start = out.size();
    const int bound = LZ4_compressBound(static_cast<int>(n));
    // Room for checksum, header and the LZ4 worst case; the string is shrunk to the real frame
    // once the compressed size is known.
    out.resize(start + kChecksumSize + kHeaderSize + static_cast<std::size_t>(bound));
    char* header = out.data() + start + kChecksumSize;
    const int written = LZ4_compress_default(data.data() + offset, header + kHeaderSize, static_cast<int>(n), bound);
    const auto frame_size = static_cast<std::uint32_t>(kHeaderSize + static_cast<std::size_t>(written));
    const auto plain_size = static_cast<std::uint32_t>(n);
    header[0] = static_cast<char>(kMethodLz4);
    std::memcpy(header + 1, &frame_size, 4);
    std::memcpy(header + 5, &plain_size, 4);
    out.resize(start + kChecksumSize + frame_size);
    // The hash covers header and payload but not itself, so it is computed only after the header
    // fields are written.
    const Hash128 h = CityHash128(header, frame_size);
    std::memcpy(out.data() + start, &h.low, 8);
    std::memcpy(out.data() + start + 8, &h.high, 8);
    offset += n;
  } while (offset < data.size());
}

rt::Status DecompressingSource::NextFrame() {
  Hash128 expected;
  if (auto st = raw_.ReadExact(&expected.low, 8); !st) return st;
  if (auto st = raw_.ReadExact(&expected.high, 8); !st) return st;
  char header[kHeaderSize];
  if (auto st = raw_.ReadExact(header, kHeaderSize); !st) return st;
  const auto method = static_cast<std::uint8_t>(header[0]);
  std::uint32_t frame_size, plain_size;
  std::memcpy(&frame_size, header + 1, 4);
  std::memcpy(&plain_size, header + 5, 4);
  // Sizes are checked before Grow, so a corrupt length is refused before any allocation.
  if (frame_size < kHeaderSize || frame_size > kMaxFrameSize || plain_size > kMaxFrameSize) {
    return rt::Fail("compressed frame with implausible sizes " + std::to_string(frame_size) + "/" +
                    std::to_string(plain_size));
  }
  Grow(frame_, frame_capacity_, frame_size);
  // The header was read on its own, but the checksum covers it, so it is put back in front of the
  // payload.
  std::memcpy(frame_.get(), header, kHeaderSize);
  if (auto st = raw_.ReadExact(frame_.get() + kHeaderSize, frame_size - kHeaderSize); !st) return st;
  if (CityHash128(frame_.get(), frame_size) != expected) {
    return rt::Fail("compressed frame checksum mismatch: the data was corrupted on the way");
  }
  const char* payload = frame_.get() + kHeaderSize;
  const std::size_t payload_size = frame_size - kHeaderSize;
  // At least 1 byte: with zero capacity and a zero-size frame, Grow would return early and leave
  // plain_ null.
  Grow(plain_, plain_capacity_, std::max<std::size_t>(plain_size, 1));
  switch (method) {
    case kMethodLz4: {
      const int got =
          LZ4_decompress_safe(payload, plain_.get(), static_cast<int>(payload_size), static_cast<int>(plain_size));
      if (got < 0 || static_cast<std::uint32_t>(got) != plain_size) {
        return rt::Fail("corrupt LZ4 frame");
      }
      break;
    }
    case kMethodNone:
      if (payload_size != plain_size) return rt::Fail("uncompressed frame with inconsistent sizes");
      std::memcpy(plain_.get(), payload, payload_size);
      break;
    case kMethodZstd:
      return rt::Fail("the server sent a ZSTD frame, but this client asked for LZ4");
    default:
      return rt::Fail("unknown compression method byte " + std::to_string(method));
  }
  pos_ = 0;
  size_ = plain_size;
  return {};
}

rt::Result<std::size_t> DecompressingSource::ReadSome(void* dst, std::size_t n) {
  if (n == 0) return 0;
  // A loop rather than an if, because a frame with no plain bytes leaves pos_ equal to size_ and
  // the next frame must be read. When n is 0, the method returns before this loop, so no frame is
  // pulled from raw.
  while (pos_ == size_) {
    if (auto st = NextFrame(); !st) return rt::Fail(rt::Error::Wrap(st.error(), "decompressing"));
  }
  const std::size_t take = std::min(n, size_ - pos_);
  std::memcpy(dst, plain_.get() + pos_, take);
  pos_ += take;
  return take;
}

}  // namespace clickhouse_client::compress
