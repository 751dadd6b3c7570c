#include "tools/http-client-wire/answer_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace http_client_wire {
namespace {

// Serves an answer a few bytes at a time, as a socket does. A pause stands for a server that
// has sent nothing more yet: a read there fails the way a blocked read would be noticed, so a
// reader that waits while it has bytes to give is caught. Its end reads as the server closing.
class ScriptedStream final : public net::Stream {
 public:
  ScriptedStream(std::vector<std::string> parts, std::size_t step) : parts_(std::move(parts)), step_(step) {}

  rt::Result<std::size_t> ReadSome(const rt::Context&, void* dst, std::size_t n) override {
    while (part_ < parts_.size() && pos_ == parts_[part_].size()) {
      if (part_ + 1 < parts_.size() && !released_) return rt::Fail("read while the server had nothing to send");
      released_ = false;
      ++part_;
      pos_ = 0;
    }
    if (part_ == parts_.size()) return std::size_t{0};
    const std::string& part = parts_[part_];
    const std::size_t take = std::min({n, step_, part.size() - pos_});
    std::memcpy(dst, part.data() + pos_, take);
    pos_ += take;
    return take;
  }
  rt::Status WriteAll(const rt::Context&, const void*, std::size_t) override { return {}; }
  // The server sends the next part.
  void Release() { released_ = true; }

 private:
  std::vector<std::string> parts_;
  std::size_t step_;
  std::size_t part_ = 0;
  std::size_t pos_ = 0;
  bool released_ = false;
};

const rt::Context& Ctx() {
  static const rt::Context ctx = rt::Context::Background();
  return ctx;
}

struct Outcome {
  std::optional<Fault> head_fault;
  std::string body;
  std::optional<Fault> body_fault;
  bool reusable = false;
};

Outcome ReadWhole(const std::string& answer, std::size_t step, std::size_t piece) {
  Outcome out;
  ScriptedStream stream({answer}, step);
  AnswerReader reader(stream, Limits{});
  auto head = reader.ReadHead(Ctx());
  if (!head) {
    out.head_fault = head.error().fault;
    return out;
  }
  std::string buf(piece, '\0');
  for (;;) {
    auto got = reader.ReadBody(Ctx(), buf.data(), buf.size());
    if (!got) {
      out.body_fault = got.error().fault;
      break;
    }
    if (*got == 0) break;
    out.body.append(buf.data(), *got);
  }
  out.reusable = reader.Reusable();
  return out;
}

// However the bytes fall, every body byte that arrived reaches the reader before the failure
// is told: a result cut short is still read to its last byte (servers that close without the
// final chunk end their error text that way).
TEST(AnswerReader, HandsOnEveryByteBeforeTellingOfACut) {
  constexpr std::string_view kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name;
    std::string answer;
    std::optional<Fault> head_fault;
    std::string body;
    std::optional<Fault> body_fault;
    bool reusable;
  } cases[] = {
      {"whole chunked body", std::string(kChunkedHead) + "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n", std::nullopt,
       "hello, world", std::nullopt, true},
      {"closed after a chunk, no final chunk", std::string(kChunkedHead) + "5\r\nhello\r\n7\r\n, world\r\n",
       std::nullopt, "hello, world", Fault::kClosedInBody, false},
      {"closed inside a chunk", std::string(kChunkedHead) + "5\r\nhello\r\n7\r\n, wo", std::nullopt, "hello, wo",
       Fault::kClosedInBody, false},
      {"closed inside a chunk size line", std::string(kChunkedHead) + "5\r\nhello\r\n7", std::nullopt, "hello",
       Fault::kClosedInBody, false},
      {"closed short of the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", std::nullopt, "short",
       Fault::kClosedInBody, false},
      {"body until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nrest of it", std::nullopt, "rest of it",
       std::nullopt, false},
      {"empty body by length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", std::nullopt, "", std::nullopt, true},
      {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Le", Fault::kClosedInHead, "", std::nullopt, false},
      {"closed before any answer", "", Fault::kClosedBetweenAnswers, "", std::nullopt, false},
      {"closed after an interim answer", "HTTP/1.1 100 Continue\r\n\r\n", Fault::kClosedBetweenAnswers, "",
       std::nullopt, false},
      {"bad chunk size", std::string(kChunkedHead) + "zz\r\nhello\r\n0\r\n\r\n", std::nullopt, "", Fault::kChunk,
       false},
      {"not HTTP", "SMTP ready\r\n\r\n", Fault::kStatusLine, "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {1u, 3u, 1u << 16}) {
      for (std::size_t piece : {2u, 4096u}) {
        SCOPED_TRACE(c.name + ", reads of " + std::to_string(step) + ", pieces of " + std::to_string(piece));
        const Outcome out = ReadWhole(c.answer, step, piece);
        EXPECT_EQ(out.head_fault, c.head_fault);
        EXPECT_EQ(out.body, c.body);
        EXPECT_EQ(out.body_fault, c.body_fault);
        EXPECT_EQ(out.reusable, c.reusable);
      }
    }
  }
}

// A streaming reader (Native blocks of a running query) must get the bytes at hand at once,
// across chunk boundaries, and wait only when it has none.
TEST(AnswerReader, GivesWhatIsAtHandWithoutWaitingForMore) {
  struct Case {
    std::string name;
    std::string sent_first;  // after the head
    std::string first_read;  // what the first read must give without waiting
    std::string sent_later;
    std::string second_read;
  } cases[] = {
      {"two whole chunks", "3\r\nabc\r\n4\r\ndefg\r\n", "abcdefg", "2\r\nhi\r\n0\r\n\r\n", "hi"},
      {"a chunk and part of the next size line", "3\r\nabc\r\n4", "abc", "\r\ndefg\r\n0\r\n\r\n", "defg"},
      {"part of a chunk", "6\r\nabc", "abc", "def\r\n0\r\n\r\n", "def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c.sent_first, c.sent_later},
                          1 << 16);
    AnswerReader reader(stream, Limits{});
    ASSERT_TRUE(reader.ReadHead(Ctx()));
    char buf[4096];
    auto first = reader.ReadBody(Ctx(), buf, sizeof buf);
    ASSERT_TRUE(first) << first.error().error.Message();
    EXPECT_EQ(std::string(buf, *first), c.first_read);
    stream.Release();
    auto second = reader.ReadBody(Ctx(), buf, sizeof buf);
    ASSERT_TRUE(second) << second.error().error.Message();
    EXPECT_EQ(std::string(buf, *second), c.second_read);
    auto end = reader.ReadBody(Ctx(), buf, sizeof buf);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, 0u);
    EXPECT_TRUE(reader.Reusable());
  }
}

// Limits on single header fields and their number, for servers whose heads are small.
TEST(AnswerReader, RefusesHeadsBeyondTheLimits) {
  const Limits limits{.head_bytes = 1 << 20, .field_bytes = 64, .fields = 3};
  struct Case {
    std::string name;
    std::string head;
    std::optional<Fault> fault;
  } cases[] = {
      {"within both", "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nContent-Length: 0\r\n\r\n", std::nullopt},
      {"a field too long", "HTTP/1.1 200 OK\r\nA: " + std::string(70, 'x') + "\r\nContent-Length: 0\r\n\r\n",
       Fault::kFieldTooLong},
      {"too many fields", "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nC: 3\r\nContent-Length: 0\r\n\r\n",
       Fault::kTooManyFields},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream({c.head}, 5);
    AnswerReader reader(stream, limits);
    auto head = reader.ReadHead(Ctx());
    EXPECT_EQ(head ? std::nullopt : std::optional<Fault>(head.error().fault), c.fault);
    if (head) {
      EXPECT_EQ(head->headers.Get("b"), "2");
    }
    EXPECT_EQ(reader.Reusable(), !c.fault.has_value());
  }
}

}  // namespace
}  // namespace http_client_wire
