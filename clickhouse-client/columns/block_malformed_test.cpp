// Hostile or broken server bytes must end in a clear error: never a crash, a hang or an
// allocation the stream did not pay for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/columns/block_test_support.hpp"

namespace clickhouse_client::columns {
namespace {

using testing::BlockBytes;
using testing::DecodeBlock;

// The bytes to decode, a fragment that the error message must contain, and the options. These
// default to HTTP Native: revision 0 and no BlockInfo.
struct MalformedCase {
  const char* name;
  std::string bytes;
  std::string message_part;
  BlockOptions options = {};
};

// Options of a native-protocol connection whose revision reads serialization kinds but not
// out-of-order buckets.
BlockOptions Native() {
  BlockOptions o;
  o.revision = 54460;
  o.block_info = true;
  return o;
}

TEST(NativeBlockMalformed, EveryMalformedInputIsAClearError) {
  // 2^40, far above any count the limits allow, so the size check must reject it before anything
  // is allocated.
  const std::uint64_t kHuge = 1ULL << 40;
  // The claim of 2^27 UInt64 rows asks for 1 GiB while only eight bytes follow, and the test
  // expects the decoding limit to refuse it before the truncation is reached.
  const std::vector<MalformedCase> cases = {
      {"no bytes at all", "", "unexpected end of data"},
      {"rows beyond the limit", BlockBytes(1, kHuge).Column("a", "UInt8").bytes(), "rows exceeds the limit"},
      {"columns beyond the limit", BlockBytes(kHuge, 1).bytes(), "columns exceeds the limit"},
      {"unknown type", BlockBytes(1, 1).Column("a", "Float16").Raw("xx").bytes(), "unknown type \"Float16\""},
      {"Dynamic is refused, not misread", BlockBytes(1, 1).Column("a", "Dynamic").Fixed<std::uint64_t>({1}).bytes(),
       "column \"a\" has type Dynamic, which cannot be read"},
      {"JSON other than text is refused", BlockBytes(1, 1).Column("a", "JSON").Fixed<std::uint64_t>({0}).bytes(),
       "JSON in serialization version 0"},
      {"JSON text cut short", BlockBytes(1, 2).Column("a", "JSON").Fixed<std::uint64_t>({1}).Strings({"{}"}).bytes(),
       "unexpected end of data"},
      {"truncated UInt64 column", BlockBytes(1, 3).Column("a", "UInt64").Fixed<std::uint64_t>({1, 2}).bytes(),
       "unexpected end of data"},
      {"block claims many rows of little data",
       BlockBytes(1, 1u << 27).Column("a", "UInt64").Fixed<std::uint64_t>({1}).bytes(), "decoding limit"},
      {"string longer than the stream", BlockBytes(1, 1).Column("a", "String").VarUInt(1000).Raw("abc").bytes(),
       "unexpected end of data"},
      {"absurd string length", BlockBytes(1, 1).Column("a", "String").VarUInt(kHuge).bytes(), "exceeds the limit"},
      {"absurd column name length", BlockBytes(1, 1).VarUInt(kHuge).bytes(), "exceeds the limit"},
      {"array offsets going down",
       BlockBytes(1, 2).Column("a", "Array(UInt8)").Fixed<std::uint64_t>({2, 1}).Raw("xx").bytes(), "decrease"},
      {"array of empty tuples with an absurd element count",
       BlockBytes(1, 1).Column("a", "Array(Tuple())").Fixed<std::uint64_t>({kHuge}).bytes(), "limit"},
      {"array of Nothing with a huge element count",
       BlockBytes(1, 1).Column("a", "Array(Nothing)").Fixed<std::uint64_t>({1u << 27}).bytes(),
       "unexpected end of data"},
      {"LowCardinality key version unknown",
       BlockBytes(1, 1).Column("a", "LowCardinality(String)").Fixed<std::uint64_t>({2}).bytes(),
       "key serialization version"},
      {"LowCardinality shared dictionary",
       BlockBytes(1, 1).Column("a", "LowCardinality(String)").Fixed<std::uint64_t>({1, 0x100}).bytes(),
       "without its own dictionary"},
      {"LowCardinality index outside the dictionary",
       BlockBytes(1, 1)
           .Column("a", "LowCardinality(String)")
           .Fixed<std::uint64_t>({1, 0x600, 1})
           .Strings({""})
           .Fixed<std::uint64_t>({1})
           .Fixed<std::uint8_t>({5})
           .bytes(),
       "outside its dictionary"},
      {"LowCardinality group with no keys",
       BlockBytes(1, 1).Column("a", "LowCardinality(String)").Fixed<std::uint64_t>({1, 0x600, 0, 0}).bytes(), "0 keys"},
      {"LowCardinality index width unknown",
       BlockBytes(1, 1).Column("a", "LowCardinality(String)").Fixed<std::uint64_t>({1, 0x604}).bytes(), "flags"},
      {"enum value not in the type", BlockBytes(1, 1).Column("a", "Enum8('a' = 1)").Fixed<std::int8_t>({2}).bytes(),
       "not an element"},
      {"variant discriminator out of range",
       BlockBytes(1, 1).Column("a", "Variant(String)").Fixed<std::uint64_t>({0}).Fixed<std::uint8_t>({3}).bytes(),
       "out of range"},
      {"variant mode unknown", BlockBytes(1, 1).Column("a", "Variant(String)").Fixed<std::uint64_t>({1}).bytes(),
       "discriminators mode"},
      {"unknown BlockInfo field", BlockBytes(0, 0).bytes().insert(0, "\x07"), "unknown BlockInfo field 7", Native()},
      {"unknown serialization kind", BlockBytes(1, 1, true).Column("a", "UInt8").Fixed<std::uint8_t>({1, 2}).bytes(),
       "serialization kind 2", Native()},
      {"sparse offsets past the rows",
       BlockBytes(1, 2, true).Column("a", "UInt8").Fixed<std::uint8_t>({1, 1}).VarUInt(5).bytes(), "past the block",
       Native()},
      {"sparse on a type that has no default layout",
       BlockBytes(1, 1, true)
           .Column("a", "Array(UInt8)")
           .Fixed<std::uint8_t>({1, 1})
           .VarUInt(0)
           .VarUInt(1ULL << 62)
           .Fixed<std::uint64_t>({0})
           .bytes(),
       "sparse serialization is not supported", Native()},
      {"sparse column of defaults beyond the budget",
       BlockBytes(1, 1u << 27, true)
           .Column("a", "UInt256")
           .Fixed<std::uint8_t>({1, 1})
           .VarUInt((1ULL << 62) | (1u << 27))
           .bytes(),
       "decoding limit", Native()},
      {"time zone that is a path",
       BlockBytes(1, 1).Column("a", "DateTime('../../../etc/passwd')").Fixed<std::uint32_t>({0}).bytes(),
       "invalid time zone name"},
      {"type nesting that never ends",
       [] {
         std::string t;
         for (int i = 0; i < 5000; ++i) t += "Array(";
         return BlockBytes(1, 1).Column("a", t).bytes();
       }(),
       "nesting deeper"},
  };
  // The check is only that decoding fails and that the message contains the fragment, so wording
  // around the fragment may change.
  for (const auto& c : cases) {
    auto block = DecodeBlock(c.bytes, c.options);
    ASSERT_FALSE(block.has_value()) << c.name;
    EXPECT_NE(block.error().Message().find(c.message_part), std::string::npos)
        << c.name << " -> " << block.error().Message();
  }
}

// All six columns are complete and the whole block decodes. Each strict prefix must then fail with
// UnexpectedEnd and nothing else, including cuts inside BlockInfo, the kind bytes, the sparse
// offsets and the LowCardinality groups.
TEST(NativeBlockMalformed, EveryTruncationOfAValidBlockIsAnError) {
  BlockBytes b(6, 2, true);
  b.Column("n", "Nullable(String)").Fixed<std::uint8_t>({0}).Fixed<std::uint8_t>({0, 1}).Strings({"abc", ""});
  // Every column except "sp" starts with a single 0 kind byte because the block is read with
  // Native() options.
  b.Column("lc", "LowCardinality(String)").Fixed<std::uint8_t>({0}).Fixed<std::uint64_t>({1, 0x600, 2});
  b.Strings({"", "x"}).Fixed<std::uint64_t>({2}).Fixed<std::uint8_t>({1, 0});
  b.Column("arr", "Array(Array(UInt16))").Fixed<std::uint8_t>({0}).Fixed<std::uint64_t>({1, 2, 2, 3});
  b.Fixed<std::uint16_t>({1, 2, 3});
  b.Column("m", "Map(String, Decimal(9, 2))").Fixed<std::uint8_t>({0}).Fixed<std::uint64_t>({1, 1}).Strings({"k"});
  b.Fixed<std::int32_t>({100});
  // One default at row 0, then -7 at row 1, then kEnd | 0 with no trailing defaults.
  b.Column("sp", "Int64").Fixed<std::uint8_t>({1, 1}).VarUInt(1).VarUInt((1ULL << 62) | 0).Fixed<std::int64_t>({-7});
  b.Column("u", "UUID").Fixed<std::uint8_t>({0}).Fixed<std::uint64_t>({1, 2, 3, 4});
  const std::string bytes = b.bytes();
  auto whole = DecodeBlock(bytes, Native());
  ASSERT_TRUE(whole.has_value()) << whole.error().Message();
  for (std::size_t len = 0; len < bytes.size(); ++len) {
    auto block = DecodeBlock(bytes.substr(0, len), Native());
    ASSERT_FALSE(block.has_value()) << "prefix of " << len << " bytes decoded";
    // Is compares the kind of error, not the text, so every cut must end up in the same
    // end-of-data error.
    EXPECT_TRUE(block.error().Is(wire::UnexpectedEnd())) << len << ": " << block.error().Message();
  }
}

TEST(NativeBlockMalformed, BlockLimitsAreTheCallersChoice) {
  BlockOptions small;
  small.limits.max_block_bytes = 1000;
  // 200 UInt64 rows take 1600 bytes, more than the 1000-byte limit but within the default limit,
  // which the next decode accepts.
  const std::string bytes = BlockBytes(1, 200).Column("a", "UInt64").Raw(std::string(1600, '\0')).bytes();
  auto refused = DecodeBlock(bytes, small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Message().find("decoding limit of 1000 bytes"), std::string::npos);
  EXPECT_TRUE(DecodeBlock(bytes).has_value());

  // Long type names cost far more parsed than as text, and are charged so.
  std::string wide_tuple = "Tuple(UInt8";
  for (int i = 1; i < 4000; ++i) wide_tuple += ",UInt8";
  wide_tuple += ")";
  BlockBytes many(20, 0);
  for (int i = 0; i < 20; ++i) many.Column("c" + std::to_string(i), wide_tuple);
  BlockOptions four_mib;
  four_mib.limits.max_block_bytes = 4 << 20;
  auto types = DecodeBlock(many.bytes(), four_mib);
  ASSERT_FALSE(types.has_value());
  EXPECT_NE(types.error().Message().find("decoding limit"), std::string::npos) << types.error().Message();
}

}  // namespace
}  // namespace clickhouse_client::columns
