#pragma once
// HTTP/1.1 client framing over a context-aware stream: writing a request, reading the status
// line and headers, and reading the body as it arrives (Content-Length, chunked, or until the
// server closes). Bodies are pulled in pieces, never held whole.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clickhouse-client/net/stream.hpp"
#include "clickhouse-client/wire/byte_source.hpp"

namespace clickhouse_client::http {

struct ResponseHead {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  // The first value of a header (name in lower case), or nullptr.
  const std::string* Header(std::string_view lower_name) const;
};

class HttpWire {
 public:
  explicit HttpWire(std::unique_ptr<net::Stream> stream);

  rt::Status WriteRequest(const rt::Context& ctx, std::string_view head, std::string_view body);
  // Status line and headers; prepares the body framing they announce.
  rt::Result<ResponseHead> ReadHead(const rt::Context& ctx);
  // Up to n body bytes; 0 once the body is complete.
  rt::Result<std::size_t> ReadBody(const rt::Context& ctx, void* dst, std::size_t n);
  // The rest of the body as text, at most `limit` bytes kept (the rest is read and dropped).
  rt::Result<std::string> ReadBodyText(const rt::Context& ctx, std::size_t limit);
  // True after any response byte was read since the last WriteRequest.
  bool AnswerStarted() const noexcept { return answer_started_; }
  // True when the last body ended cleanly and the server keeps the connection open.
  bool Reusable() const noexcept { return body_done_ && keep_alive_ && !broken_; }

 private:
  rt::Result<bool> Fill(const rt::Context& ctx);
  rt::Result<std::string> ReadLine(const rt::Context& ctx, std::size_t limit);

  enum class Framing { Length, Chunked, UntilClose };

  std::unique_ptr<net::Stream> stream_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  Framing framing_ = Framing::Length;
  std::uint64_t left_ = 0;   // bytes left in the body (Length) or the current chunk
  bool chunk_open_ = false;  // inside a chunk's data
  bool body_done_ = false;
  bool keep_alive_ = true;
  bool broken_ = false;
  bool answer_started_ = false;
};

// The body as a source for the block decoder, under the context of the running query.
class BodySource final : public wire::ByteSource {
 public:
  explicit BodySource(HttpWire& wire) : wire_(wire) {}
  void SetContext(const rt::Context& ctx) { ctx_ = ctx; }
  // Keeps the last `n` bytes served (0: none), so the end of the body can be looked at after
  // the decoder has taken it.
  void KeepTail(std::size_t n) { tail_limit_ = n; }
  std::string_view Tail() const {
    const std::string_view all = tail_;
    return all.size() > tail_limit_ ? all.substr(all.size() - tail_limit_) : all;
  }
  rt::Result<std::size_t> ReadSome(void* dst, std::size_t n) override {
    auto got = wire_.ReadBody(ctx_, dst, n);
    if (got && tail_limit_ > 0) Remember(static_cast<const char*>(dst), *got);
    return got;
  }

 private:
  void Remember(const char* bytes, std::size_t n) {
    if (n >= tail_limit_) {
      tail_.assign(bytes + n - tail_limit_, tail_limit_);
      return;
    }
    tail_.append(bytes, n);
    // Trimmed only now and then, so each byte is copied a bounded number of times.
    if (tail_.size() > 2 * tail_limit_) tail_.erase(0, tail_.size() - tail_limit_);
  }

  HttpWire& wire_;
  rt::Context ctx_ = rt::Context::Background();
  std::size_t tail_limit_ = 0;
  std::string tail_;
};

}  // namespace clickhouse_client::http
