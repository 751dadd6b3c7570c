/*
 * Carries one HTTP/1.1 exchange at a time over a stream. WriteRequest sends the composed head and
 * body and resets the answer reader, ReadHead takes the status line and headers, and ReadBody or
 * ReadBodyText pulls the body until a read returns 0. Worded turns reader failures into readable
 * errors. Any failed write or read marks the wire broken, which keeps Reusable false from then on.
 */
#include "clickhouse-client/http/http_wire.hpp"

#include <algorithm>

namespace clickhouse_client::http {
namespace {

// A line of the head (status line or one header field) up to this long, and this many fields.
constexpr std::size_t kMaxLine = 16 * 1024;
constexpr std::size_t kMaxHeaders = 100;
// The whole head may hold the status line plus kMaxHeaders fields of at most kMaxLine each: 101 ×
// 16384 = 1,654,784 bytes.
constexpr http_client_wire::Limits kLimits{.head_bytes = static_cast<std::uint32_t>((kMaxHeaders + 1) * kMaxLine),
                                           .field_bytes = kMaxLine,
                                           .fields = kMaxHeaders};

// The link's own words for what went wrong; queries report them as they are.
rt::Error Worded(const http_client_wire::Failure& f) {
  using http_client_wire::Fault;
  switch (f.fault) {
    case Fault::kStream:
      // A stream failure keeps the stream's own error rather than a framing message.
      return f.error;
    case Fault::kClosedBetweenAnswers:
    case Fault::kClosedInHead:
      return rt::Error::New("connection closed by the server before the answer was complete");
    case Fault::kClosedInBody:
      return rt::Error::New("connection closed by the server in the middle of the answer");
    case Fault::kStatusLine:
      return rt::Error::New("malformed HTTP status line");
    case Fault::kHeaderField:
      return rt::Error::New("malformed HTTP header");
    case Fault::kFieldTooLong:
    case Fault::kHeadTooLarge:
      return rt::Error::New("HTTP line longer than " + std::to_string(kMaxLine) + " bytes");
    case Fault::kTooManyFields:
      return rt::Error::New("too many HTTP headers");
    case Fault::kLength:
      return rt::Error::New("malformed Content-Length");
    case Fault::kChunk:
      return rt::Error::New("malformed chunk size in the HTTP body");
    case Fault::kOther:
      break;
  }
  // kOther, and any fault not listed above, reports the reader's own detail text.
  return rt::Error::New("malformed HTTP answer: " + f.detail);
}

}  // namespace

const std::string* ResponseHead::Header(std::string_view name) const {
  for (const auto& [field, value] : headers.Fields()) {
    // The match ignores case and the first match wins, so a repeated header yields its first
    // value.
    if (http_header::EqualsIgnoreCase(field, name)) return &value;
  }
  return nullptr;
}

// answer_ reads from *stream_, which works because stream_ is declared before answer_ and so is
// built first.
HttpWire::HttpWire(std::unique_ptr<net::Stream> stream) : stream_(std::move(stream)), answer_(*stream_, kLimits) {}

rt::Status HttpWire::WriteRequest(const rt::Context& ctx, std::string_view head, std::string_view body) {
  // The reader is reset before the request leaves, so AnswerStarted and the framing refer to this
  // request's answer only.
  answer_.NextAnswer();
  std::string message;
  message.reserve(head.size() + body.size());
  message.append(head).append(body);
  if (auto st = stream_->WriteAll(ctx, message.data(), message.size()); !st) {
    // A partly written request leaves the connection in an unknown state; broken_ is never
    // cleared, so Reusable stays false.
    broken_ = true;
    return st;
  }
  return {};
}

rt::Result<ResponseHead> HttpWire::ReadHead(const rt::Context& ctx) {
  auto got = answer_.ReadHead(ctx);
  if (!got) {
    broken_ = true;
    return rt::Fail(Worded(got.error()));
  }
  return ResponseHead{.status = got->status_code, .reason = std::move(got->reason), .headers = std::move(got->headers)};
}

rt::Result<std::size_t> HttpWire::ReadBody(const rt::Context& ctx, void* dst, std::size_t n) {
  auto got = answer_.ReadBody(ctx, dst, n);
  if (!got) {
    broken_ = true;
    return rt::Fail(Worded(got.error()));
  }
  return *got;
}

rt::Result<std::string> HttpWire::ReadBodyText(const rt::Context& ctx, std::size_t limit) {
  std::string text;
  char chunk[8192];
  for (;;) {
    auto got = ReadBody(ctx, chunk, sizeof chunk);
    if (!got) return rt::Fail(got.error());
    if (*got == 0) return text;
    // Bytes past limit are still read, so the body is drained and the connection can be reused.
    // With limit 10 and reads of 8 and 8, text keeps 8 and then 2 bytes and drops 6.
    if (text.size() < limit) text.append(chunk, std::min(*got, limit - text.size()));
  }
}

}  // namespace clickhouse_client::http
