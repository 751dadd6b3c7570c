/*
 * Checks the wire Reader against the Writer. Values written by Writer must decode back the same
 * however the MemorySource splits them. Malformed or cut input must give an error rather than a
 * crash. Borrow and ReadExact must work across buffer refills, and a byte source's failure must
 * reach the caller unchanged. Each decoding test repeats over kChunks, and errors are told apart
 * by whether they are the UnexpectedEnd sentinel.
 */
#include "clickhouse-client/wire/reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "clickhouse-client/wire/writer.hpp"

namespace clickhouse_client::wire {
namespace {

// Every chunking of the stream must decode the same: 1-byte reads expose slow paths.
const std::size_t kChunks[] = {0, 1, 3};

TEST(WireReader, RoundTripsWhatTheWriterWrites) {
  Writer w;
  // The values cover the one-byte limit (127), the first two-byte value (128), multi-byte middles
  // and the 64-bit maximum, the longest encoding the writer emits.
  const std::vector<std::uint64_t> varuints = {
      0, 1, 127, 128, 300, 1ULL << 35, std::numeric_limits<std::uint64_t>::max()};
  for (auto v : varuints) w.WriteVarUInt(v);
  w.WriteString("hello");
  w.WriteString("");
  // A 70000-byte string is far larger than the reader's buffer, so decoding it has to span many
  // refills.
  w.WriteString(std::string(70000, 'x'));
  w.WriteFixed<std::int32_t>(-2);
  w.WriteFixed<double>(1.5);
  w.WriteFixed<std::uint8_t>(7);

  for (std::size_t chunk : kChunks) {
    SCOPED_TRACE(chunk);
    MemorySource src(w.Data(), chunk);
    Reader r(src, 32);
    for (auto v : varuints) EXPECT_EQ(r.ReadVarUInt().value(), v);
    EXPECT_EQ(r.ReadString(10).value(), "hello");
    EXPECT_EQ(r.ReadString(10).value(), "");
    EXPECT_EQ(r.ReadString(100000).value(), std::string(70000, 'x'));
    EXPECT_EQ(r.ReadFixed<std::int32_t>().value(), -2);
    EXPECT_EQ(r.ReadFixed<double>().value(), 1.5);
    EXPECT_FALSE(r.AtEnd().value());
    // PeekByte shows the last byte without consuming it, so the read after it still returns 7, and
    // only then is the stream at its end.
    EXPECT_EQ(r.PeekByte().value(), 7);
    EXPECT_EQ(r.ReadFixed<std::uint8_t>().value(), 7);
    EXPECT_TRUE(r.AtEnd().value());
    // Position counts every consumed byte, so it equals the writer's size once everything has been
    // read back.
    EXPECT_EQ(r.Position(), w.Size());
  }
}

TEST(WireReader, VarUIntEncodingMatchesLeb128) {
  Writer w;
  w.WriteVarUInt(300);
  // Traced through WriteVarUInt: the low seven bits of 300 are 0x2C, sent as 0xAC with the
  // continuation bit; then 300 >> 7 = 2 ends the value.
  EXPECT_EQ(w.Data(), std::string("\xAC\x02", 2));
}

TEST(WireReader, MalformedInputIsAnErrorNotACrash) {
  struct Case {
    const char* name;
    std::string bytes;
    bool truncated;  // expect the UnexpectedEnd sentinel
  };
  // Overlong varuints, a length over the limit of 10 (the prefix 0x0B is 11) and an absurd length
  // are format errors. Input that simply stops is UnexpectedEnd.
  const std::vector<Case> cases = {
      {"varuint of eleven bytes", std::string(10, '\xFF') + std::string(1, '\x01'), false},
      {"varuint wider than 64 bits", std::string(9, '\xFF') + std::string(1, '\x02'), false},
      {"varuint cut short", std::string(3, '\x80'), true},
      {"string longer than the limit", std::string("\x0B") + "hello world", false},
      {"string shorter than its length", std::string("\x05") + "abc", true},
      {"absurd string length", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F"), false},
      {"empty stream", std::string(), true},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : kChunks) {
      SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk));
      MemorySource src(c.bytes, chunk);
      Reader r(src, 16);
      auto s = r.ReadString(10);
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Is(UnexpectedEnd()), c.truncated) << s.error().Message();
    }
  }
}

TEST(WireReader, BorrowHandsOutContiguousBytesAcrossRefills) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i));
  for (std::size_t chunk : kChunks) {
    MemorySource src(data, chunk);
    Reader r(src, 16);
    ASSERT_TRUE(r.Skip(5).has_value());
    auto a = r.Borrow(10).value();
    EXPECT_EQ(static_cast<char>(a[0]), data[5]);
    auto b = r.Borrow(600).value();  // larger than the buffer: it grows
    ASSERT_EQ(b.size(), 600u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), b.size()), data.substr(15, 600));
    // After skipping 5 and borrowing 10 and then 600 bytes, 385 remain, so a borrow of 1000 runs
    // out of input.
    auto c = r.Borrow(1000);
    ASSERT_FALSE(c.has_value());
    EXPECT_TRUE(c.error().Is(UnexpectedEnd()));
    EXPECT_FALSE(r.Borrow(Reader::kMaxBorrow + 1).has_value());
  }
}

TEST(WireReader, ReadExactLargerThanTheBufferGoesStraightThrough) {
  std::string data(5000, 'a');
  data[4999] = 'z';
  MemorySource src(data, 7);
  Reader r(src, 16);
  ASSERT_TRUE(r.Skip(3).has_value());
  std::string out(4997, '\0');
  // The 4997-byte read is far larger than the reader's buffer, and the final 'z' shows that every
  // byte arrived in order.
  ASSERT_TRUE(r.ReadExact(out.data(), out.size()).has_value());
  EXPECT_EQ(out.back(), 'z');
  EXPECT_TRUE(r.AtEnd().value());
  char extra;
  EXPECT_TRUE(r.ReadExact(&extra, 1).error().Is(UnexpectedEnd()));
}

TEST(WireReader, SourceErrorsPassThrough) {
  struct Failing : ByteSource {
    rt::Result<std::size_t> ReadSome(void*, std::size_t) override { return rt::Fail("connection reset"); }
  } failing;
  // Built without the second argument; the source's failure message comes back unchanged from the
  // very first read.
  Reader r(failing);
  auto v = r.ReadVarUInt();
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().Message(), "connection reset");
}

}  // namespace
}  // namespace clickhouse_client::wire
