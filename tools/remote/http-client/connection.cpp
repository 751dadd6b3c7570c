/*
 * Turns a URL into a Target and runs one exchange at a time over a stream. WriteRequest resets the
 * answer reader, serializes the head with Beast into a string, then sends the body in one of three
 * ways: appended to the head, in pieces counted against Content-Length, or chunked. ReadHead and
 * ReadBody pass failures through Worded and mark the connection broken. Reusable combines that
 * flag with the reader's own judgement, so a connection hit by a write or read failure is never
 * pooled again.
 */
#include "tools/remote/http-client/connection.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <cstring>

#include "tools/remote/http-client/error_texts.hpp"

namespace remote::http_client {
namespace http = boost::beast::http;

namespace {

// The answer head is capped at 1 MiB.
constexpr http_client_wire::Limits kLimits{.head_bytes = 1 << 20, .field_bytes = 0, .fields = 0};
// Size of each piece read from a streamed request body, and of the data area of the write buffer.
constexpr std::size_t kBodyPiece = 64 * 1024;

// Collects what Beast's serializer writes.
struct TextSink {
  std::string& out;
  // Appends every buffer and reports all of it taken with no error, so write_header completes in a
  // single call and the head ends up whole in the string.
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    ec = {};
    std::size_t n = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::const_buffer b = *it;
      out.append(static_cast<const char*>(b.data()), b.size());
      n += b.size();
    }
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    boost::system::error_code ec;
    return write_some(buffers, ec);
  }
};

// The explicit length 3 keeps the NUL in the set; without it the literal would end at the NUL and
// only CR and LF would be refused.
bool SafeHeaderText(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// These methods get a Content-Length header even when their body is empty.
bool MethodTakesBody(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

// Lowercase hex without leading zeros, for chunk sizes: 65536 gives "10000". The do-while runs
// once even for 0, which gives "0".
std::string Hex(std::uint64_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[n % 16]);
    n /= 16;
  } while (n > 0);
  return out;
}

}  // namespace

std::string Target::PoolKey() const {
  return std::string(tls ? "https://" : "http://") + host + "|" + std::to_string(port);
}

rt::Result<Target> ParseTarget(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return rt::Fail(std::string(error_texts::kParseUrl) + " \"" + url + "\": " + parsed.error().message());
  const boost::urls::url_view& u = *parsed;
  Target t;
  const std::string scheme(u.scheme());
  if (scheme == "https") {
    t.tls = true;
  } else if (scheme != "http") {
    return rt::Fail(std::string(error_texts::kUnsupportedScheme) + " \"" + scheme + "\"");
  }
  t.host = std::string(u.host_address());
  if (t.host.empty()) return rt::Fail(error_texts::kNoHost);
  if (u.has_port()) {
    // An explicit but empty port ("host:") and port 0 are refused rather than defaulted.
    if (u.port().empty() || u.port_number() == 0)
      return rt::Fail(std::string(error_texts::kParseUrl) + " \"" + url + "\": invalid port");
    t.port = u.port_number();
  } else {
    // Without an explicit port, 443 is used for https and 80 for http.
    t.port = t.tls ? 443 : 80;
  }
  t.host_header = std::string(u.encoded_host_and_port());
  // An empty path becomes "/". The query stays escaped as the URL wrote it.
  t.request_target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) t.request_target += "?" + std::string(u.encoded_query());
  return t;
}

rt::Status CheckHeaders(const http_header::Headers& headers) {
  for (const auto& [name, value] : headers.Fields()) {
    if (name.empty() || !SafeHeaderText(name) || !SafeHeaderText(value)) {
      // The name is quoted only when it holds no forbidden character; otherwise the quotes are
      // left empty.
      return rt::Fail(std::string(error_texts::kInvalidHeader) + " \"" + (SafeHeaderText(name) ? name : "") + "\"");
    }
  }
  return {};
}

Connection::Connection(std::unique_ptr<net::Stream> stream) : stream_(std::move(stream)), answer_(*stream_, kLimits) {}

Connection::~Connection() = default;

Connection::Written Connection::WriteRequest(const Request& req, const Target& target) {
  Written result;
  // Resetting the reader first makes AnswerStarted and the answer framing refer to this request.
  answer_.NextAnswer();

  http::request<http::empty_body> msg;
  msg.version(11);
  msg.method_string(req.method);
  msg.target(target.request_target);
  msg.set(http::field::host, target.host_header);
  // Headers are checked before anything is sent. broken_ stays false here, because the stream has
  // not been touched.
  if (auto st = CheckHeaders(req.headers); !st) {
    result.status = st;
    return result;
  }
  for (const auto& [name, value] : req.headers.Fields()) {
    // The caller's Host, Content-Length and Transfer-Encoding are dropped, because framing is set
    // below from the target and the body.
    if (http_header::EqualsIgnoreCase(name, "Host") || http_header::EqualsIgnoreCase(name, "Content-Length") ||
        http_header::EqualsIgnoreCase(name, "Transfer-Encoding")) {
      continue;  // framing is ours
    }
    msg.insert(name, value);
  }
  const bool streamed = req.body_reader != nullptr;
  // A body reader with a negative content_length means the length is unknown, so the body is sent
  // chunked.
  const bool chunked = streamed && req.content_length < 0;
  if (chunked) {
    msg.set(http::field::transfer_encoding, "chunked");
  } else if (streamed) {
    msg.set(http::field::content_length, std::to_string(req.content_length));
  } else if (!req.body.empty() || MethodTakesBody(req.method)) {
    msg.set(http::field::content_length, std::to_string(req.body.size()));
  }

  std::string head;
  http::request_serializer<http::empty_body> serializer(msg);
  boost::system::error_code ec;
  TextSink sink{head};
  http::write_header(sink, serializer, ec);
  if (ec) {
    result.status = rt::Fail("writing request head: " + ec.message());
    return result;
  }
  // Once any write has started, part of the request may already be on the wire, so a failure marks
  // the connection unusable.
  auto fail = [&](rt::Error e) {
    broken_ = true;
    result.status = rt::Fail(std::move(e));
    return result;
  };
  if (!streamed) {
    // An in-memory body goes out with the head in a single write.
    head += req.body;
    if (auto st = stream_->WriteAll(req.ctx, head.data(), head.size()); !st) return fail(st.error());
    return result;
  }
  if (auto st = stream_->WriteAll(req.ctx, head.data(), head.size()); !st) return fail(st.error());

  // One buffer for the whole body: the pieces pass through it on their way to the socket, each
  // with its chunk framing around it, so that a piece is one write.
  constexpr std::size_t kFrame = 18;  // at most 16 hex digits and CRLF before the data
  // The layout is 18 bytes of room in front for the chunk size line, then the piece, then 2 bytes
  // for the chunk's closing CRLF.
  auto buffer = std::make_unique<char[]>(kFrame + kBodyPiece + 2);
  char* const piece = buffer.get() + kFrame;
  // left counts the bytes still owed under a fixed Content-Length; it is unused when chunked.
  std::uint64_t left = chunked ? 0 : static_cast<std::uint64_t>(req.content_length);
  for (;;) {
    std::size_t want = kBodyPiece;
    if (!chunked) {
      if (left == 0) break;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
    }
    auto got = req.body_reader->Read(req.ctx, piece, want);
    if (!got) return fail(got.error());
    // A reader returning more than want would not fit the piece area, so that reply is refused.
    if (*got > want) return fail(rt::Error::New("request body reader returned more than it was asked for"));
    if (*got == 0) {
      if (!chunked) {
        // For a fixed length, an early end of the body is an error naming both sizes, for example
        // "http: ContentLength=10 with Body length 4".
        return fail(rt::Error::New("http: ContentLength=" + std::to_string(req.content_length) + " with Body length " +
                                   std::to_string(result.body_bytes_read)));
      }
      break;
    }
    result.body_bytes_read += *got;
    char* start = piece;
    std::size_t size = *got;
    if (chunked) {
      // For example, 4096 bytes get the line "1000\r\n", copied into the 6 bytes just before the
      // piece, and a CRLF after it, which makes one write of 4104 bytes.
      const std::string size_line = Hex(*got) + "\r\n";
      start = piece - size_line.size();
      std::memcpy(start, size_line.data(), size_line.size());
      std::memcpy(piece + *got, "\r\n", 2);
      size += size_line.size() + 2;
    } else {
      left -= *got;
    }
    if (auto st = stream_->WriteAll(req.ctx, start, size); !st) return fail(st.error());
  }
  if (chunked) {
    // The zero-size chunk and its empty trailer end a chunked body.
    if (auto st = stream_->WriteAll(req.ctx, "0\r\n\r\n", 5); !st) return fail(st.error());
  }
  return result;
}

namespace {

// In the words of HTTP clients generally, as callers and log searches expect them.
rt::Error Worded(const http_client_wire::Failure& f, bool answer_started) {
  using http_client_wire::Fault;
  // A stream error passes through unchanged. A close before any answer byte gives "EOF", and a
  // close after answer bytes gives "unexpected EOF". Every other fault becomes "malformed HTTP
  // response" with its detail.
  switch (f.fault) {
    case Fault::kStream:
      return f.error;
    case Fault::kClosedBetweenAnswers:
      return rt::Error::New(answer_started ? error_texts::kUnexpectedEof : error_texts::kEof);
    case Fault::kClosedInBody:
      return rt::Error::New(error_texts::kUnexpectedEof);
    default:
      return rt::Error::New(std::string(error_texts::kMalformedAnswer) + ": " + f.detail);
  }
}

}  // namespace

rt::Result<Connection::Head> Connection::ReadHead(const rt::Context& ctx, bool head_request) {
  auto got = answer_.ReadHead(ctx, head_request);
  if (!got) {
    broken_ = true;
    return rt::Fail(Worded(got.error(), answer_.AnswerStarted()));
  }
  Head head;
  head.status_code = got->status_code;
  head.reason = std::move(got->reason);
  // An answer without a reason phrase gets Beast's standard one, for example 404 gives "Not
  // Found".
  if (head.reason.empty()) {
    head.reason = std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(head.status_code))));
  }
  head.headers = std::move(got->headers);
  head.content_length = got->content_length;
  return head;
}

rt::Result<std::size_t> Connection::ReadBody(const rt::Context& ctx, char* dst, std::size_t n) {
  auto got = answer_.ReadBody(ctx, dst, n);
  if (!got) {
    broken_ = true;
    return rt::Fail(Worded(got.error(), answer_.AnswerStarted()));
  }
  return *got;
}

bool Connection::BodyDone() const { return answer_.BodyDone(); }

// A failed read or write makes the connection non-reusable, whatever the reader says.
bool Connection::Reusable() const { return !broken_ && answer_.Reusable(); }

}  // namespace remote::http_client
