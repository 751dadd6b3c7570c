#pragma once
// Incremental HTTP/1.x request parser that fills a Request as bytes arrive. Besides Beast's own
// checks it refuses the message framings that HTTP/1.1 (RFC 9112 sections 5.2, 6.1 and 6.3)
// says a server must not guess at: a body length given both ways, a transfer coding other than
// a final chunked, and a framing field folded over several lines.
#include <boost/beast/http/basic_parser.hpp>
#include <string>
#include <string_view>

#include "tools/web/request.hpp"

namespace web::detail {

// Header values of any length up to the header limit are kept (a generic fields container
// caps single values at 64 KiB).
class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  // Parses what it can of `input`; returns the bytes used. Use it instead of put().
  std::size_t Put(std::string_view input, boost::system::error_code& ec);
  Request& Get() { return request_; }
  bool TargetOk() const { return target_ok_; }
  // The status that answers the error Put reported: 501 for a transfer coding this server does
  // not implement, else 400.
  int RefusalStatus() const { return refusal_status_; }

 private:
  void on_request_impl(boost::beast::http::verb, boost::beast::string_view method, boost::beast::string_view target,
                       int version, boost::system::error_code&) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::system::error_code&) override {}
  void on_field_impl(boost::beast::http::field, boost::beast::string_view name, boost::beast::string_view value,
                     boost::system::error_code&) override;
  void on_header_impl(boost::system::error_code&) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::system::error_code&) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::system::error_code&) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::system::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::system::error_code&) override;
  void on_finish_impl(boost::system::error_code&) override {}

  bool Folded(boost::beast::string_view name) const;

  Request request_;
  bool target_ok_ = false;
  int refusal_status_ = 400;
  std::string_view input_;  // what the running Put parses
  bool has_content_length_ = false;
  bool has_transfer_encoding_ = false;
  std::string transfer_codings_;  // every Transfer-Encoding value, joined with ","
};

}  // namespace web::detail
