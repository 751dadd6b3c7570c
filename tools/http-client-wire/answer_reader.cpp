/*
 * Reads HTTP/1.1 answers through Beast's response parser over a net::Stream. ReadAdapter presents
 * the stream under the caller's context to Beast, and ReadHead parses the status line and fields
 * into a Head. ReadBody points the parser's buffer_body at the caller's memory, so body bytes land
 * there directly. The parser and its read buffer sit in a Parser held by pointer, and the buffer
 * carries over between answers, so bytes read past one answer stay for the next. NextAnswer goes
 * before each request; ReadHead then starts a fresh parser.
 */
#include "tools/http-client-wire/answer_reader.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <cstdlib>

namespace http_client_wire {
namespace http = boost::beast::http;

namespace {

// Reserved for the flat buffer at construction.
constexpr std::size_t kReadBuffer = 64 * 1024;

// The stream under one context, shaped as Beast's SyncReadStream. A failure of the stream is
// kept as it is, so the caller gets our error rather than Beast's code.
struct ReadAdapter {
  net::Stream& stream;
  const rt::Context& ctx;
  rt::Error& failure;
  bool& answer_started;

  // Fills only the first non-empty buffer, with one ReadSome call. A stream error is kept in
  // `failure` and shows to Beast as operation_aborted, and a zero-byte read shows as eof. A
  // sequence of only empty buffers returns 0 with no error.
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      auto got = stream.ReadSome(ctx, b.data(), b.size());
      if (!got) {
        failure = got.error();
        ec = boost::asio::error::operation_aborted;
        return 0;
      }
      if (*got == 0) {
        ec = boost::asio::error::eof;
        return 0;
      }
      answer_started = true;
      return *got;
    }
    return 0;
  }
  // The throwing form that the SyncReadStream shape also asks for.
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

// end_of_stream means no byte of a new message came; partial_message or eof is split by `in_body`
// into a close in the head or in the body. Field and line-ending errors count as chunk faults once
// in the body.
Fault FramingFault(const boost::system::error_code& ec, bool in_body) {
  if (ec == http::error::end_of_stream) return Fault::kClosedBetweenAnswers;
  if (ec == http::error::partial_message || ec == boost::asio::error::eof) {
    return in_body ? Fault::kClosedInBody : Fault::kClosedInHead;
  }
  if (ec == http::error::bad_version || ec == http::error::bad_status || ec == http::error::bad_reason) {
    return Fault::kStatusLine;
  }
  if (ec == http::error::bad_field || ec == http::error::bad_value || ec == http::error::bad_line_ending) {
    return in_body ? Fault::kChunk : Fault::kHeaderField;
  }
  if (ec == http::error::header_limit) return Fault::kHeadTooLarge;
  if (ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding) return Fault::kLength;
  if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) return Fault::kChunk;
  return Fault::kOther;
}

}  // namespace

struct AnswerReader::Parser {
  boost::beast::flat_buffer buffer;
  std::optional<http::response_parser<http::buffer_body>> parser;
};

AnswerReader::AnswerReader(net::Stream& stream, Limits limits)
    : stream_(stream), limits_(limits), parser_(std::make_unique<Parser>()) {
  // Beast reads as much as the buffer has room for; left to grow by itself the buffer stays
  // at 512 bytes, a system call for every 512 bytes of a long body.
  parser_->buffer.reserve(kReadBuffer);
}

AnswerReader::~AnswerReader() = default;

// Clears the per-answer state but keeps buffered bytes and `failed_`. `failed_` is never cleared,
// so once set Reusable stays false.
void AnswerReader::NextAnswer() {
  answer_started_ = false;
  pending_.reset();
  parser_->parser.reset();
}

Result<Head> AnswerReader::ReadHead(const rt::Context& ctx, bool head_request, Interim interim) {
  auto fail = [&](Failure f) {
    failed_ = true;
    return std::unexpected<Failure>(std::move(f));
  };
  // Runs again for each skipped interim answer with a new parser, while the buffer keeps whatever
  // followed the interim head.
  for (;;) {
    auto& p = parser_->parser.emplace();
    p.header_limit(limits_.head_bytes);
    p.body_limit(boost::none);
    // Tells the parser that no body follows the head.
    if (head_request) p.skip(true);
    rt::Error failure;
    ReadAdapter in{stream_, ctx, failure, answer_started_};
    boost::system::error_code ec;
    http::read_header(in, parser_->buffer, p, ec);
    if (ec) {
      // The adapter turns a stream failure into operation_aborted, so the kept error is checked
      // first.
      if (failure) return fail({.fault = Fault::kStream, .error = failure, .detail = {}});
      return fail({.fault = FramingFault(ec, false), .error = {}, .detail = ec.message()});
    }
    const auto& msg = p.get();
    std::size_t fields = 0;
    for (const auto& field : msg) {
      ++fields;
      // A limit of 0 turns the check off. With field_bytes 100, a 60-byte name and a 38-byte value
      // sum to 100 and are refused.
      if (limits_.fields > 0 && fields > limits_.fields) {
        return fail({.fault = Fault::kTooManyFields, .error = {}, .detail = {}});
      }
      if (limits_.field_bytes > 0 && field.name_string().size() + field.value().size() + 2 >= limits_.field_bytes) {
        return fail({.fault = Fault::kFieldTooLong, .error = {}, .detail = {}});
      }
    }
    const int code = static_cast<int>(msg.result_int());
    // Only 1xx other than 101 are dropped; 101 and every other code are returned.
    if (interim == Interim::kSkip && code >= 100 && code < 200 && code != 101) continue;  // they carry no body
    Head head;
    head.status_code = code;
    head.reason = std::string(msg.reason());
    for (const auto& field : msg) head.headers.Add(std::string(field.name_string()), std::string(field.value()));
    head.keep_alive = msg.keep_alive();
    head.chunked = msg.chunked();
    if (!head_request) {
      if (auto length = p.content_length()) head.content_length = static_cast<std::int64_t>(*length);
    } else if (auto cl = head.headers.Find("Content-Length")) {
      head.content_length = std::atoll(std::string(*cl).c_str());
    }
    return head;
  }
}

Result<std::size_t> AnswerReader::ReadBody(const rt::Context& ctx, void* dst, std::size_t n) {
  if (pending_) {
    failed_ = true;
    Failure f = std::move(*pending_);
    pending_.reset();
    return std::unexpected<Failure>(std::move(f));
  }
  // Returns 0 before any ReadHead, after NextAnswer, or when asked for 0 bytes.
  if (!parser_->parser || n == 0) return std::size_t{0};
  auto& p = *parser_->parser;
  auto* out = static_cast<char*>(dst);
  rt::Error failure;
  ReadAdapter in{stream_, ctx, failure, answer_started_};
  std::size_t total = 0;
  // The first piece may wait for the stream; later ones are only what is buffered already, so
  // bytes at hand are never held back waiting for more.
  while (total < n && !p.is_done()) {
    // The parser writes into this window and shrinks body.size. With n = 1000 and total 0, a
    // 300-byte write leaves 700, so `got` is 300.
    auto& body = p.get().body();
    body.data = out + total;
    body.size = n - total;
    boost::system::error_code ec;
    bool stalled = false;  // nothing buffered moves the parser on
    if (total == 0) {
      http::read_some(in, parser_->buffer, p, ec);
    } else {
      // Later rounds feed only bytes already buffered. need_more just means the buffer ran out,
      // and `used` of 0 means nothing moved, which ends the loop.
      const std::size_t used = parser_->buffer.size() == 0 ? 0 : p.put(parser_->buffer.data(), ec);
      parser_->buffer.consume(used);
      if (ec == http::error::need_more) ec = {};
      stalled = used == 0;
    }
    const std::size_t got = (n - total) - body.size;
    // Cleared so the parser keeps no pointer into the caller's memory after the call.
    body.data = nullptr;
    body.size = 0;
    // need_buffer means the caller's space is full, which is not a failure.
    if (ec == http::error::need_buffer) ec = {};
    total += got;
    if (ec) {
      Failure f = failure ? Failure{.fault = Fault::kStream, .error = failure, .detail = {}}
                          : Failure{.fault = FramingFault(ec, true), .error = {}, .detail = ec.message()};
      // Bytes already copied go out first; the failure waits in `pending_` and comes back from the
      // next ReadBody.
      if (total > 0) {
        pending_ = std::move(f);
        return total;
      }
      failed_ = true;
      return std::unexpected<Failure>(std::move(f));
    }
    if (stalled) break;
  }
  return total;
}

bool AnswerReader::HeadRead() const { return parser_->parser && parser_->parser->is_header_done(); }

bool AnswerReader::BodyDone() const { return parser_->parser && parser_->parser->is_done(); }

std::size_t AnswerReader::Buffered() const { return parser_->buffer.size(); }

bool AnswerReader::Reusable() const {
  // Bytes left in the buffer after a complete answer also bar reuse.
  return !failed_ && !pending_ && BodyDone() && parser_->parser->keep_alive() && parser_->buffer.size() == 0;
}

}  // namespace http_client_wire
