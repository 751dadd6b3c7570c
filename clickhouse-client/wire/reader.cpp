/*
 * Buffered decoding over a ByteSource through one heap buffer. pos_ marks the next unread byte and
 * end_ the end of the filled bytes. consumed_before_ counts bytes slid out of, or read around, the
 * buffer, so Position() stays absolute. The header's inline fast paths serve reads that are
 * already buffered; the slow paths here refill through Fill. eof_ records the first zero-length
 * read so the source is not asked again. Borrow is the only path that enlarges the buffer.
 */
#include "clickhouse-client/wire/reader.hpp"

#include <algorithm>

namespace clickhouse_client::wire {

const rt::Error& UnexpectedEnd() {
  static const rt::Error kErr = rt::Error::New("unexpected end of data");
  return kErr;
}

// The buffer has a floor of 16 bytes, so a buffer_size of 0 still gives a usable buffer.
Reader::Reader(ByteSource& source, std::size_t buffer_size)
    : source_(source),
      buf_(std::make_unique<std::byte[]>(std::max<std::size_t>(buffer_size, 16))),
      capacity_(std::max<std::size_t>(buffer_size, 16)) {}

rt::Error Reader::EndError(std::size_t needed) const {
  return rt::Error::Wrap(UnexpectedEnd(),
                         "needed " + std::to_string(needed) + " more bytes at offset " + std::to_string(Position()));
}

rt::Result<bool> Reader::Fill(std::size_t want) {
  if (end_ - pos_ >= want) return true;
  // Compacts only when `want` cannot fit after pos_. For example, with capacity 16, pos_ 12, end_
  // 14 and want 6: the 2 unread bytes slide to the front, leaving pos_ 0 and end_ 2.
  if (want > capacity_ - pos_) {
    // Slide the unread tail to the front so `want` bytes fit.
    const std::size_t left = end_ - pos_;
    if (left != 0) std::memmove(buf_.get(), buf_.get() + pos_, left);
    consumed_before_ += pos_;
    pos_ = 0;
    end_ = left;
  }
  while (end_ - pos_ < want) {
    if (eof_) return false;
    // Asks for all the free space, but a source may return less, so the loop repeats until `want`
    // bytes are buffered.
    auto got = source_.ReadSome(buf_.get() + end_, capacity_ - end_);
    if (!got) return rt::Fail(got.error());
    if (*got == 0) {
      eof_ = true;
      return false;
    }
    end_ += *got;
  }
  return true;
}

rt::Status Reader::ReadExactSlow(void* dst, std::size_t n) {
  auto* out = static_cast<std::byte*>(dst);
  // Drain what is buffered first.
  const std::size_t have = end_ - pos_;
  // After this drain pos_ equals end_, so the buffer is empty while the direct reads below bypass
  // it.
  if (have != 0) {
    std::memcpy(out, buf_.get() + pos_, have);
    pos_ += have;
    out += have;
    n -= have;
  }
  // Large remainders go straight from the source into the destination.
  while (n >= capacity_) {
    if (eof_) return rt::Fail(EndError(n));
    auto got = source_.ReadSome(out, n);
    if (!got) return rt::Fail(got.error());
    if (*got == 0) {
      eof_ = true;
      return rt::Fail(EndError(n));
    }
    // These bytes never pass through the buffer, so only consumed_before_ records them for
    // Position().
    consumed_before_ += *got;
    out += *got;
    n -= *got;
  }
  if (n == 0) return {};
  // Here n is below capacity_, which satisfies Fill's precondition. On a short stream the error
  // reports how many bytes were still missing. Bytes copied before a failure stay consumed.
  auto filled = Fill(n);
  if (!filled) return rt::Fail(filled.error());
  if (!*filled) return rt::Fail(EndError(n - (end_ - pos_)));
  std::memcpy(out, buf_.get() + pos_, n);
  pos_ += n;
  return {};
}

rt::Status Reader::Skip(std::uint64_t n) {
  while (n > 0) {
    if (pos_ == end_) {
      // Refills one step at a time. For example, skipping 100 bytes with 30 buffered takes those
      // 30 first, then repeats on freshly read data.
      auto filled = Fill(1);
      if (!filled) return rt::Fail(filled.error());
      if (!*filled) return rt::Fail(EndError(static_cast<std::size_t>(n)));
    }
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
    pos_ += step;
    n -= step;
  }
  return {};
}

rt::Result<std::uint64_t> Reader::ReadVarUIntSlow() {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (pos_ == end_) {
      auto filled = Fill(1);
      if (!filled) return rt::Fail(filled.error());
      if (!*filled) return rt::Fail(rt::Error::Wrap(UnexpectedEnd(), "reading VarUInt"));
    }
    const auto b = static_cast<std::uint8_t>(buf_[pos_]);
    // The tenth byte may only contribute bit 63, so any value above 1 would overflow. It is
    // checked before pos_ advances, leaving that byte unread.
    if (i == 9 && b > 1) break;
    ++pos_;
    value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return rt::Fail("malformed VarUInt: longer than 10 bytes or wider than 64 bits");
}

namespace {
rt::Error TooLong(std::uint64_t length, std::size_t max_length) {
  return rt::Error::New("string length " + std::to_string(length) + " exceeds the limit of " +
                        std::to_string(max_length) + " bytes");
}
}  // namespace

rt::Status Reader::ReadStringInto(std::string& out, std::size_t max_length) {
  out.clear();
  auto appended = AppendString(out, max_length);
  if (!appended) return rt::Fail(appended.error());
  return {};
}

rt::Result<std::string> Reader::ReadString(std::size_t max_length) {
  std::string out;
  if (auto st = ReadStringInto(out, max_length); !st) return rt::Fail(st.error());
  return out;
}

rt::Result<std::size_t> Reader::AppendString(std::string& out, std::size_t max_length) {
  auto length = ReadVarUInt();
  if (!length) return rt::Fail(length.error());
  // The claimed length is rejected before any bytes are read or memory is reserved. For example, a
  // length of 2^40 against a 1 MiB limit fails at once.
  if (*length > max_length) return rt::Fail(TooLong(*length, max_length));
  const auto n = static_cast<std::size_t>(*length);
  if (auto st = AppendBytes(out, n); !st) return rt::Fail(st.error());
  return n;
}

rt::Status Reader::AppendBytesSlow(std::string& out, std::size_t n) {
  const std::size_t start = out.size();
  std::size_t left = n;
  while (left > 0) {
    if (pos_ == end_) {
      auto filled = Fill(1);
      if (!filled) return rt::Fail(filled.error());
      if (!*filled) {
        // Drops the partial bytes, so `out` keeps only what it held before the call.
        out.resize(start);
        return rt::Fail(EndError(left));
      }
    }
    const std::size_t step = std::min(left, end_ - pos_);
    out.append(reinterpret_cast<const char*>(buf_.get() + pos_), step);
    pos_ += step;
    left -= step;
  }
  return {};
}

rt::Result<std::span<const std::byte>> Reader::Borrow(std::size_t n) {
  if (n > kMaxBorrow) {
    return rt::Fail("cannot borrow " + std::to_string(n) + " bytes at once (limit " + std::to_string(kMaxBorrow) + ")");
  }
  if (end_ - pos_ < n) {
    // Grows the buffer to exactly n and keeps the unread tail. The larger buffer remains for later
    // reads, and kMaxBorrow bounds its size.
    if (n > capacity_) {
      auto bigger = std::make_unique<std::byte[]>(n);
      const std::size_t left = end_ - pos_;
      if (left != 0) std::memcpy(bigger.get(), buf_.get() + pos_, left);
      consumed_before_ += pos_;
      buf_ = std::move(bigger);
      capacity_ = n;
      pos_ = 0;
      end_ = left;
    }
    // capacity_ is now at least n, so Fill's precondition holds.
    auto filled = Fill(n);
    if (!filled) return rt::Fail(filled.error());
    if (!*filled) return rt::Fail(EndError(n - (end_ - pos_)));
  }
  // Points into buf_, so a later Fill that slides bytes, or a Borrow that replaces the buffer,
  // invalidates it.
  std::span<const std::byte> view(buf_.get() + pos_, n);
  pos_ += n;
  return view;
}

rt::Result<bool> Reader::AtEnd() {
  // Buffered bytes mean no end without asking the source. Only an empty buffer leads to a possibly
  // blocking read.
  if (pos_ != end_) return false;
  auto filled = Fill(1);
  if (!filled) return rt::Fail(filled.error());
  return !*filled;
}

rt::Result<std::uint8_t> Reader::PeekByte() {
  auto filled = Fill(1);
  if (!filled) return rt::Fail(filled.error());
  if (!*filled) return rt::Fail(EndError(1));
  // pos_ is left unchanged, so the next read returns this same byte.
  return static_cast<std::uint8_t>(buf_[pos_]);
}

}  // namespace clickhouse_client::wire
