// A body that fails after status 200, in each form servers write, read through the chunked
// framing whatever the chunk and read boundaries. The bytes come from tests/support's builders,
// which follow src/Formats/NativeWriter.cpp, src/Server/HTTP/WriteBufferFromHTTPServerResponse.cpp
// and src/Server/HTTP/HTTP1/HTTP1ServerResponse.cpp.
#include "clickhouse-client/http/appended_exception.hpp"

#include <gtest/gtest.h>

#include "clickhouse-client/http/http_wire.hpp"
#include "clickhouse-client/http/testing/scripted_stream.hpp"
#include "tests/support/modern_clickhouse_http.hpp"

namespace clickhouse_client::http {
namespace {

namespace mh = testsupport::modern_http;
using http_testing::ScriptedStream;

constexpr std::string_view kTag = "dngjzjnxkvlwkeua";
constexpr std::string_view kMessage =
    "Code: 241. DB::Exception: Memory limit (total) exceeded: would use 9.32 GiB (attempt to allocate chunk of "
    "4194304 bytes), maximum: 9.31 GiB. OvercommitTracker decision: Query was selected to stop by "
    "OvercommitTracker. (MEMORY_LIMIT_EXCEEDED) (version 25.3.2.39 (official build))";

// What reading a whole body gave: the rows of each block, then the server's error or a failure.
struct Outcome {
  std::vector<std::size_t> block_rows;
  std::optional<std::string> server_error;
  std::optional<std::string> failure;
  bool waited_for_close = false;
};

Outcome ReadAnswer(const std::string& answer, std::size_t step) {
  Outcome out;
  auto stream = std::make_unique<ScriptedStream>(answer, step);
  const ScriptedStream* seen = stream.get();
  HttpWire wire(std::move(stream));
  auto head = wire.ReadHead(rt::Context::Background());
  if (!head) {
    out.failure = head.error().Message();
    return out;
  }
  const std::string* tag = head->Header("x-clickhouse-exception-tag");
  BodySource body(wire);
  if (tag) body.KeepTail(kMaxTaggedBlock);
  wire::Reader reader(body);
  columns::BlockOptions options;
  options.revision = 54460;
  options.block_info = true;
  for (;;) {
    auto end = reader.AtEnd();
    if (!end) {
      out.failure = end.error().Message();
      break;
    }
    if (*end) break;
    auto item = ReadBlockOrServerError(reader, options, tag ? std::string_view(*tag) : std::string_view(), &body);
    if (!item) {
      out.failure = item.error().Message();
      break;
    }
    if (item->server_error) {
      out.server_error = std::move(item->server_error);
      break;
    }
    out.block_rows.push_back(item->block->rows);
  }
  out.waited_for_close = seen->ReadAtEnd();
  return out;
}

std::string GoodBlock() {
  return mh::NativeBlock(3, {mh::UInt64Column("n", {0, 1, 2}), mh::StringColumn("s", {"a", "", "c"})});
}

// Cuts of `body` into chunks around where the error starts (`at`): as the server cuts it, and
// inside the marker, the tag, a CRLF, the closing line and the block before.
std::vector<std::vector<std::size_t>> CutsAround(std::size_t at, std::size_t size) {
  std::vector<std::vector<std::size_t>> cuts = {{at},      {at + 1},         {at + 2},    {at + 9},   {at + 16},
                                                {at + 24}, {at / 2, at + 7}, {size - 20}, {size - 2}, {size - 1}};
  std::vector<std::vector<std::size_t>> inside;
  for (auto& c : cuts) {
    if (c.back() < size) inside.push_back(std::move(c));
  }
  return inside;
}

TEST(BodyServerError, EachFormEndsTheBodyWithTheServersTextWhateverTheCuts) {
  struct Case {
    std::string name;
    std::string header_tag;  // "" without the header
    std::string error;       // the bytes after the block
    bool final_chunk;        // the appended form keeps the body's framing
  };
  const std::string message(kMessage);
  const std::string old_message =
      "Code: 395, e.displayText() = DB::Exception: Value passed to 'throwIf' function is non-zero, e.what() = "
      "DB::Exception";
  const Case cases[] = {
      {"appended", "", mh::AppendedError(message), true},
      {"appended, 18.16 wording", "", mh::AppendedError(old_message), true},
      {"appended under a tag header", std::string(kTag), mh::AppendedError(message), true},
      {"untagged chunk", "", mh::UntaggedErrorBlock(message), false},
      {"untagged chunk under a tag header", std::string(kTag), mh::UntaggedErrorBlock(message), false},
      {"tagged block", std::string(kTag), mh::TaggedErrorBlock(kTag, message), false},
      {"tagged block, header lost on the way", "", mh::TaggedErrorBlock(kTag, message), false},
  };
  const std::string block = GoodBlock();
  for (const auto& c : cases) {
    const std::string body = block + c.error;
    const std::string& expected = c.error.find("e.displayText()") != std::string::npos ? old_message : message;
    for (const auto& cuts : CutsAround(block.size(), body.size())) {
      const std::string answer = mh::AnswerHead("Native", c.header_tag) + mh::ChunksCutAt(body, cuts) +
                                 (c.final_chunk ? std::string(mh::kFinalChunk) : "");
      for (std::size_t step : {1u, 5u, 4096u}) {
        SCOPED_TRACE(c.name + ", cut at " + std::to_string(cuts.back()) + ", read by " + std::to_string(step));
        const Outcome got = ReadAnswer(answer, step);
        EXPECT_EQ(got.block_rows, std::vector<std::size_t>{3});
        EXPECT_FALSE(got.failure) << *got.failure;
        ASSERT_TRUE(got.server_error);
        EXPECT_EQ(*got.server_error, expected);
        // A complete tagged block says where it ends: no wait for the server to close.
        if (c.error.starts_with("\r\n")) {
          EXPECT_FALSE(got.waited_for_close);
        }
      }
    }
  }
}

// Only block boundaries are looked at: inside a block the marker, even a whole tagged block with
// the answer's own tag, is data.
TEST(BodyServerError, TheMarkerInsideABlockIsData) {
  const std::string lookalike = mh::TaggedErrorBlock(kTag, kMessage);
  const std::string block = mh::NativeBlock(
      3, {mh::StringColumn("__exception__", {lookalike, "__exception__\r\n" + std::string(kMessage), "Code: 1."})});
  struct Case {
    std::string name;
    std::string body;
    bool final_chunk;
    std::optional<std::string> server_error;
  } cases[] = {
      {"then the end", block + block, true, std::nullopt},
      {"then a real error", block + mh::TaggedErrorBlock(kTag, "Code: 159. DB::Exception: Timeout exceeded"), false,
       "Code: 159. DB::Exception: Timeout exceeded"},
  };
  for (const auto& c : cases) {
    const std::string answer = mh::AnswerHead("Native", kTag) + mh::ChunksCutAt(c.body, {5, block.size() + 3}) +
                               (c.final_chunk ? std::string(mh::kFinalChunk) : "");
    for (std::size_t step : {1u, 4096u}) {
      SCOPED_TRACE(c.name + ", read by " + std::to_string(step));
      const Outcome got = ReadAnswer(answer, step);
      EXPECT_FALSE(got.failure) << *got.failure;
      EXPECT_EQ(got.server_error, c.server_error);
      EXPECT_EQ(got.block_rows, (c.server_error ? std::vector<std::size_t>{3} : std::vector<std::size_t>{3, 3}));
    }
  }
}

// What is neither a block nor a server error, or an error block of another answer, is a body
// that cannot be decoded; a tagged block cut short still gives what the server sent of its text.
TEST(BodyServerError, OtherBytesAtABoundaryAreNoServerError) {
  const std::string block = GoodBlock();
  const std::string tagged = mh::TaggedErrorBlock(kTag, kMessage);
  const std::string long_message = "Code: 241. " + std::string(16307 - 11, 'x');  // as cut to fit 16 KiB
  struct Case {
    std::string name;
    std::string after_block;
    std::optional<std::string> server_error;
    std::string failure;  // part of the failure's text, "" for none
  } cases[] = {
      {"another answer's tag", mh::TaggedErrorBlock("qwertyuiopasdfgh", kMessage), std::nullopt,
       "tagged qwertyuiopasdfgh"},
      {"unknown bytes", std::string("\x07garbage after the block"), std::nullopt,
       "no block at byte " + std::to_string(block.size()) + ": neither a block nor a server error: \"\\x07garbage"},
      // 35 bytes of marker and tag line, then the first 40 of the text
      {"tagged block cut short", tagged.substr(0, 75), std::string(kMessage.substr(0, 40)), ""},
      {"longest tagged text", mh::TaggedErrorBlock(kTag, long_message), long_message, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = ReadAnswer(mh::AnswerHead("Native", kTag) + mh::Chunk(block) + mh::Chunk(c.after_block), 7);
    EXPECT_EQ(got.block_rows, std::vector<std::size_t>{3});
    EXPECT_EQ(got.server_error, c.server_error);
    if (c.failure.empty()) {
      EXPECT_FALSE(got.failure) << *got.failure;
    } else {
      ASSERT_TRUE(got.failure);
      EXPECT_NE(got.failure->find(c.failure), std::string::npos) << *got.failure;
    }
  }
}

// A server that fails while writing a block sends what it wrote of it, then its error. Only the
// tagged block, with the answer's tag and a length that fits, is certain there.
TEST(BodyServerError, ATaggedErrorAfterAHalfWrittenBlockIsStillTheServersError) {
  const std::string block = GoodBlock();
  const std::string half = block.substr(0, block.size() - 6);
  struct Case {
    std::string name;
    std::string header_tag;
    std::string error;
    bool server_error;
  } cases[] = {
      {"tagged", std::string(kTag), mh::TaggedErrorBlock(kTag, kMessage), true},
      {"tagged, the header lost", "", mh::TaggedErrorBlock(kTag, kMessage), false},
      {"tagged with another tag", std::string(kTag), mh::TaggedErrorBlock("qwertyuiopasdfgh", kMessage), false},
      {"untagged", std::string(kTag), mh::UntaggedErrorBlock(kMessage), false},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {1u, 4096u}) {
      SCOPED_TRACE(c.name + ", read by " + std::to_string(step));
      const std::string answer =
          mh::AnswerHead("Native", c.header_tag) + mh::Chunk(block) + mh::Chunk(half) + mh::Chunk(c.error);
      const Outcome got = ReadAnswer(answer, step);
      EXPECT_EQ(got.block_rows, std::vector<std::size_t>{3});
      if (c.server_error) {
        EXPECT_EQ(got.server_error, std::string(kMessage));
        EXPECT_FALSE(got.failure) << *got.failure;
      } else {
        EXPECT_FALSE(got.server_error) << *got.server_error;
        EXPECT_TRUE(got.failure);
      }
    }
  }
}

// A block cut before its one String value: the decoder takes the error block's first bytes for
// the value and the block for whole, so the next boundary falls inside the error block. The
// block goes out as it was read; the body's tail still ends the answer with the server's error.
TEST(BodyServerError, ABoundaryInsideTheTaggedBlockStillEndsInTheServersError) {
  const std::string cut = mh::NativeBlock(0, {mh::StringColumn("s", {})}).substr(0, 9) + std::string(1, '\x01') +
                          mh::NativeBlock(0, {mh::StringColumn("s", {})}).substr(10);
  ASSERT_EQ(cut[9], 1) << "one row";
  const std::string answer = mh::AnswerHead("Native", kTag) + mh::Chunk(GoodBlock()) + mh::Chunk(cut) +
                             mh::Chunk(mh::TaggedErrorBlock(kTag, kMessage));
  const Outcome got = ReadAnswer(answer, 3);
  EXPECT_EQ(got.block_rows, (std::vector<std::size_t>{3, 1}));
  EXPECT_FALSE(got.failure) << *got.failure;
  EXPECT_EQ(got.server_error, std::string(kMessage));
}

TEST(BodyServerError, TheTaggedBlockAtTheEndNeedsItsTagAndAFittingLength) {
  const std::string block = mh::TaggedErrorBlock(kTag, "Code: 1. x");
  struct Case {
    std::string name;
    std::string tail;
    std::optional<std::string> text;
  } cases[] = {
      {"whole", "data" + block, "Code: 1. x"},
      {"nothing before it", block, "Code: 1. x"},
      {"length too long",
       "\r\n__exception__\r\n" + std::string(kTag) + "\r\nCode: 1. x\n12 " + std::string(kTag) +
           "\r\n__exception__\r\n",
       std::nullopt},
      {"length too short",
       "\r\n__exception__\r\n" + std::string(kTag) + "\r\nCode: 1. x\n3 " + std::string(kTag) + "\r\n__exception__\r\n",
       std::nullopt},
      {"no length",
       "\r\n__exception__\r\n" + std::string(kTag) + "\r\nCode: 1. x\n " + std::string(kTag) + "\r\n__exception__\r\n",
       std::nullopt},
      {"cut before its end", block.substr(0, block.size() - 1), std::nullopt},
      {"the opening lost", block.substr(20), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TaggedErrorAtEnd(c.tail, kTag), c.text) << c.name;
  }
  EXPECT_EQ(TaggedErrorAtEnd(block, ""), std::nullopt) << "no tag, no certainty";
}

}  // namespace
}  // namespace clickhouse_client::http
