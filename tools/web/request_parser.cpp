#include "tools/web/request_parser.hpp"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

namespace web::detail {
namespace {

namespace http = boost::beast::http;

std::string_view TrimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// How a Transfer-Encoding list frames a request body: 0 when it ends in one chunked coding and
// holds no other, 501 when chunked comes last after codings this server does not decode, 400
// when the body length cannot be known (chunked missing, not last, or given twice).
int TransferCodingsRefusal(std::string_view list) {
  bool chunked_seen = false;
  bool last_chunked = false;
  bool other_seen = false;
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view element = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // A coding's parameters do not change which coding it is.
    element = TrimOws(element.substr(0, element.find(';')));
    if (element.empty()) continue;  // empty list elements are allowed and mean nothing
    if (EqualsIgnoreCase(element, "chunked")) {
      if (chunked_seen) return 400;
      chunked_seen = true;
      last_chunked = true;
    } else {
      other_seen = true;
      last_chunked = false;
    }
  }
  if (!last_chunked) return 400;
  return other_seen ? 501 : 0;
}

}  // namespace

std::size_t RequestParser::Put(std::string_view input, boost::system::error_code& ec) {
  input_ = input;
  const std::size_t used = put(boost::asio::const_buffer(input.data(), input.size()), ec);
  input_ = {};
  return used;
}

void RequestParser::on_request_impl(boost::beast::http::verb, boost::beast::string_view method,
                                    boost::beast::string_view target, int version, boost::system::error_code&) {
  request_.method.assign(method.data(), method.size());
  request_.version = version == 10 ? 10 : 11;
  target_ok_ = request_.SetTarget(std::string_view(target.data(), target.size()));
}

// Whether the field whose name Beast just handed over went on over further lines. The name
// lies in the input being parsed, and Beast reports a field only once it has seen the first
// byte after the field's line end, so that byte is in the input too.
bool RequestParser::Folded(boost::beast::string_view name) const {
  const char* begin = input_.data();
  const char* end = begin + input_.size();
  if (name.data() < begin || name.data() >= end) return false;
  const std::string_view rest(name.data(), static_cast<std::size_t>(end - name.data()));
  const auto eol = rest.find("\r\n");
  if (eol == std::string_view::npos || eol + 2 >= rest.size()) return false;
  return rest[eol + 2] == ' ' || rest[eol + 2] == '\t';
}

void RequestParser::on_field_impl(boost::beast::http::field field, boost::beast::string_view name,
                                  boost::beast::string_view value, boost::system::error_code& ec) {
  const bool framing = field == http::field::transfer_encoding || field == http::field::content_length;
  // Parsers disagree on where a folded field ends; on a framing field that decides where the
  // next request starts.
  if (framing && Folded(name)) {
    ec = http::error::bad_value;
    return;
  }
  if (field == http::field::content_length) has_content_length_ = true;
  if (field == http::field::transfer_encoding) {
    has_transfer_encoding_ = true;
    if (!transfer_codings_.empty()) transfer_codings_ += ',';
    transfer_codings_.append(value.data(), value.size());
  }
  request_.headers.Add(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
}

void RequestParser::on_header_impl(boost::system::error_code& ec) {
  if (!has_transfer_encoding_) return;
  // Beast lets a Content-Length after a Transfer-Encoding without chunked stand: a body whose
  // length is given both ways may be read differently by whoever passed it on.
  int refusal = has_content_length_ ? 400 : TransferCodingsRefusal(transfer_codings_);
  if (refusal == 0) return;
  refusal_status_ = refusal;
  ec = http::error::bad_transfer_encoding;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::system::error_code&) {
  // A declared length is only a promise; reserving is capped so that a client cannot make the
  // server allocate more than it will have to hold soon.
  constexpr std::uint64_t kMaxReserve = 64u << 20;
  if (length) request_.body.reserve(static_cast<std::size_t>(std::min(*length, kMaxReserve)));
}

std::size_t RequestParser::on_body_impl(boost::beast::string_view body, boost::system::error_code&) {
  request_.body.append(body.data(), body.size());
  return body.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                              boost::system::error_code&) {
  request_.body.append(body.data(), body.size());
  return body.size();
}

}  // namespace web::detail
