#pragma once
// The client side of HTTP/1.1 answers over a context-aware stream, shared by every client we
// have: Beast's parser reads the status line and the header fields, then the body (by length,
// chunked, or until the server closes) straight into the caller's memory, piece by piece as it
// arrives, so a long body streams and is never held whole.
//
// Failures come back as kinds, not texts: each client words them as its callers expect.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "tools/http-header/headers.hpp"
#include "tools/net/stream.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace http_client_wire {

struct Limits {
  // The status line and all header fields together.
  std::uint32_t head_bytes = 1 << 20;
  // One header field (name and value) and the number of fields; 0: only head_bytes bounds them.
  std::size_t field_bytes = 0;
  std::size_t fields = 0;
};

struct Head {
  int status_code = 0;
  std::string reason;  // as sent; may be empty
  http_header::Headers headers;
  // What Content-Length announces, -1 without one.
  std::int64_t content_length = -1;
  bool keep_alive = false;  // the server keeps the connection after this answer
  bool chunked = false;
};

enum class Interim { kSkip, kReturn };

enum class Fault {
  kStream,                // the stream failed; `error` says how
  kClosedBetweenAnswers,  // the server closed before the first byte of a head (AnswerStarted
                          // tells whether an interim answer came first)
  kClosedInHead,          // ... after part of a head
  kClosedInBody,          // ... before the body was complete
  kStatusLine,
  kHeaderField,
  kFieldTooLong,
  kTooManyFields,
  kHeadTooLarge,
  kLength,
  kChunk,
  kOther,
};

struct Failure {
  Fault fault = Fault::kOther;
  rt::Error error = {};  // the stream's own error for kStream
  std::string detail;    // the parser's words for the framing faults
};

template <class T>
using Result = std::expected<T, Failure>;

class AnswerReader {
 public:
  AnswerReader(net::Stream& stream, Limits limits);
  ~AnswerReader();
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // Before a request goes out: the next bytes are a new answer.
  void NextAnswer();
  // Skips interim (1xx but 101) answers unless told to return them, as tests of a server do.
  // The answer to a HEAD request has no body, whatever its head announces.
  Result<Head> ReadHead(const rt::Context& ctx, bool head_request = false, Interim interim = Interim::kSkip);
  // Up to n body bytes, as many as are at hand across chunk boundaries; it waits only while it
  // has none to give. 0 once the body is complete. Bytes that arrived before a failure (a server
  // that closes in the middle of a chunk) are handed on first; the failure comes with the next
  // read.
  Result<std::size_t> ReadBody(const rt::Context& ctx, void* dst, std::size_t n);

  bool HeadRead() const;
  bool BodyDone() const;
  // True after any byte of an answer arrived since NextAnswer.
  bool AnswerStarted() const { return answer_started_; }
  // The answer is complete, the server keeps the connection and nothing more is waiting.
  bool Reusable() const;
  // Bytes received and not parsed yet: an answer (or part of one) is waiting.
  std::size_t Buffered() const;

 private:
  struct Parser;

  net::Stream& stream_;
  Limits limits_;
  std::unique_ptr<Parser> parser_;
  bool answer_started_ = false;
  bool failed_ = false;
  std::optional<Failure> pending_;  // a failure behind bytes already handed on
};

// The one rule for sending a request again: a kept-alive connection that the server closed
// while it sat idle fails before any byte of an answer; only then, and only when the request's
// body can be sent whole once more, does the request go again, once, on a fresh connection.
// Any later failure may mean the server acted on the request.
inline bool SendAgainOnFreshConnection(bool reused, bool answer_started, bool body_intact, const rt::Context& ctx) {
  return reused && !answer_started && body_intact && !ctx.Done();
}

}  // namespace http_client_wire
