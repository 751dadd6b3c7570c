#include "clickhouse-client/http/http_wire.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace clickhouse_client::http {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kMaxLine = 16 * 1024;
constexpr std::size_t kMaxHeaders = 100;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

const std::string* ResponseHead::Header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return &value;
  }
  return nullptr;
}

HttpWire::HttpWire(std::unique_ptr<net::Stream> stream)
    : stream_(std::move(stream)), buf_(std::make_unique<char[]>(kBufferSize)) {}

rt::Status HttpWire::WriteRequest(const rt::Context& ctx, std::string_view head, std::string_view body) {
  answer_started_ = false;
  body_done_ = false;
  std::string message;
  message.reserve(head.size() + body.size());
  message.append(head).append(body);
  if (auto st = stream_->WriteAll(ctx, message.data(), message.size()); !st) {
    broken_ = true;
    return st;
  }
  return {};
}

rt::Result<bool> HttpWire::Fill(const rt::Context& ctx) {
  if (pos_ == end_) pos_ = end_ = 0;
  if (end_ == kBufferSize) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  auto got = stream_->ReadSome(ctx, buf_.get() + end_, kBufferSize - end_);
  if (!got) {
    broken_ = true;
    return rt::Fail(got.error());
  }
  if (*got == 0) return false;
  answer_started_ = true;
  end_ += *got;
  return true;
}

rt::Result<std::string> HttpWire::ReadLine(const rt::Context& ctx, std::size_t limit) {
  for (;;) {
    const char* start = buf_.get() + pos_;
    if (const void* nl = std::memchr(start, '\n', end_ - pos_)) {
      const auto len = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      std::string line(start, len);
      pos_ += len + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (end_ - pos_ >= limit) {
      broken_ = true;
      return rt::Fail("HTTP line longer than " + std::to_string(limit) + " bytes");
    }
    auto more = Fill(ctx);
    if (!more) return rt::Fail(more.error());
    if (!*more) {
      broken_ = true;
      return rt::Fail("connection closed by the server before the answer was complete");
    }
  }
}

rt::Result<ResponseHead> HttpWire::ReadHead(const rt::Context& ctx) {
  ResponseHead head;
  for (;;) {
    auto status_line = ReadLine(ctx, kMaxLine);
    if (!status_line) return rt::Fail(status_line.error());
    // "HTTP/1.1 200 OK"
    std::string_view line = *status_line;
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/") {
      broken_ = true;
      return rt::Fail("malformed HTTP status line");
    }
    auto [ptr, ec] = std::from_chars(line.data() + 9, line.data() + 12, head.status);
    if (ec != std::errc() || ptr != line.data() + 12) {
      broken_ = true;
      return rt::Fail("malformed HTTP status line");
    }
    head.reason = std::string(Trim(line.substr(12)));
    head.headers.clear();
    for (;;) {
      auto header = ReadLine(ctx, kMaxLine);
      if (!header) return rt::Fail(header.error());
      if (header->empty()) break;
      if (head.headers.size() >= kMaxHeaders) {
        broken_ = true;
        return rt::Fail("too many HTTP headers");
      }
      const auto colon = header->find(':');
      if (colon == std::string::npos) {
        broken_ = true;
        return rt::Fail("malformed HTTP header");
      }
      head.headers.emplace_back(Lower(Trim(std::string_view(*header).substr(0, colon))),
                                std::string(Trim(std::string_view(*header).substr(colon + 1))));
    }
    if (head.status != 100) break;  // interim answers carry no body
  }

  keep_alive_ = true;
  if (const auto* c = head.Header("connection"); c && Lower(*c) == "close") keep_alive_ = false;
  chunk_open_ = false;
  left_ = 0;
  const auto* te = head.Header("transfer-encoding");
  const auto* cl = head.Header("content-length");
  if (te && Lower(*te).find("chunked") != std::string::npos) {
    framing_ = Framing::Chunked;
  } else if (cl) {
    framing_ = Framing::Length;
    auto [ptr, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), left_);
    if (ec != std::errc() || ptr != cl->data() + cl->size()) {
      broken_ = true;
      return rt::Fail("malformed Content-Length");
    }
  } else {
    framing_ = Framing::UntilClose;
    keep_alive_ = false;
  }
  body_done_ = framing_ == Framing::Length && left_ == 0;
  return head;
}

// Serves as much as is at hand, across chunk boundaries (servers send small chunks, 4 KiB for
// ClickHouse), and blocks only when nothing has been served yet.
rt::Result<std::size_t> HttpWire::ReadBody(const rt::Context& ctx, void* dst, std::size_t n) {
  auto* out = static_cast<char*>(dst);
  std::size_t total = 0;
  auto line_buffered = [&] { return std::memchr(buf_.get() + pos_, '\n', end_ - pos_) != nullptr; };
  while (total < n && !body_done_) {
    if (framing_ == Framing::Chunked && !chunk_open_) {
      if (total > 0 && !line_buffered()) break;
      auto size_line = ReadLine(ctx, kMaxLine);
      if (!size_line) return rt::Fail(size_line.error());
      std::string_view text = *size_line;
      text = text.substr(0, text.find(';'));  // chunk extensions are ignored
      text = Trim(text);
      std::uint64_t size = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), size, 16);
      if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        broken_ = true;
        return rt::Fail("malformed chunk size in the HTTP body");
      }
      if (size == 0) {
        for (;;) {  // trailers up to the empty line
          auto trailer = ReadLine(ctx, kMaxLine);
          if (!trailer) return rt::Fail(trailer.error());
          if (trailer->empty()) break;
        }
        body_done_ = true;
        break;
      }
      left_ = size;
      chunk_open_ = true;
    }
    if (framing_ != Framing::UntilClose && left_ == 0) {
      if (framing_ == Framing::Length) {
        body_done_ = true;
        break;
      }
      if (total > 0 && !line_buffered()) break;
      auto crlf = ReadLine(ctx, 2);  // end of the chunk's data
      if (!crlf) return rt::Fail(crlf.error());
      if (!crlf->empty()) {
        broken_ = true;
        return rt::Fail("malformed chunk end in the HTTP body");
      }
      chunk_open_ = false;
      continue;
    }
    std::size_t want = n - total;
    if (framing_ != Framing::UntilClose) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left_));
    std::size_t got = 0;
    if (pos_ < end_) {
      got = std::min(want, end_ - pos_);
      std::memcpy(out + total, buf_.get() + pos_, got);
      pos_ += got;
    } else if (total > 0) {
      break;
    } else if (want >= kBufferSize) {
      // A large read goes straight into the caller's memory.
      auto r = stream_->ReadSome(ctx, out, want);
      if (!r) {
        broken_ = true;
        return rt::Fail(r.error());
      }
      got = *r;
      if (got == 0) {
        if (framing_ == Framing::UntilClose) {
          body_done_ = true;
          break;
        }
        broken_ = true;
        return rt::Fail("connection closed by the server in the middle of the answer");
      }
      answer_started_ = true;
    } else {
      auto more = Fill(ctx);
      if (!more) return rt::Fail(more.error());
      if (!*more) {
        if (framing_ == Framing::UntilClose) {
          body_done_ = true;
          break;
        }
        broken_ = true;
        return rt::Fail("connection closed by the server in the middle of the answer");
      }
      continue;
    }
    if (framing_ != Framing::UntilClose) left_ -= got;
    total += got;
  }
  return total;
}

rt::Result<std::string> HttpWire::ReadBodyText(const rt::Context& ctx, std::size_t limit) {
  std::string text;
  char chunk[8192];
  for (;;) {
    auto got = ReadBody(ctx, chunk, sizeof chunk);
    if (!got) return rt::Fail(got.error());
    if (*got == 0) return text;
    if (text.size() < limit) text.append(chunk, std::min(*got, limit - text.size()));
  }
}

}  // namespace clickhouse_client::http
