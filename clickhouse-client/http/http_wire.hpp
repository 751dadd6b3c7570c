#pragma once
// HTTP/1.1 to the ClickHouse server over a context-aware stream: the request as composed
// text, the answer through the shared client framing (status line and headers, then the body
// as it arrives: Content-Length, chunked, or until the server closes). Bodies are pulled in
// pieces, never held whole.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "clickhouse-client/net/stream.hpp"
#include "clickhouse-client/wire/byte_source.hpp"
#include "tools/http-client-wire/answer_reader.hpp"
#include "tools/http-header/headers.hpp"

namespace clickhouse_client::http {

struct ResponseHead {
  int status = 0;
  std::string reason;
  http_header::Headers headers;
  // The first value of a header (any case of its name), or nullptr.
  const std::string* Header(std::string_view name) const;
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
  bool AnswerStarted() const noexcept { return answer_.AnswerStarted(); }
  // True when the last body ended cleanly and the server keeps the connection open.
  bool Reusable() const noexcept { return !broken_ && answer_.Reusable(); }

 private:
  std::unique_ptr<net::Stream> stream_;
  http_client_wire::AnswerReader answer_;
  bool broken_ = false;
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
