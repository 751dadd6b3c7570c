#pragma once
// Incremental HTTP/1.x request parser that fills a Request as bytes arrive.
#include <boost/beast/http/basic_parser.hpp>

#include "tools/web/request.hpp"

namespace web::detail {

// Header values of any length up to the header limit are kept (a generic fields container
// caps single values at 64 KiB).
class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  Request& Get() { return request_; }
  bool TargetOk() const { return target_ok_; }

 private:
  void on_request_impl(boost::beast::http::verb, boost::beast::string_view method, boost::beast::string_view target,
                       int version, boost::system::error_code&) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::system::error_code&) override {}
  void on_field_impl(boost::beast::http::field, boost::beast::string_view name, boost::beast::string_view value,
                     boost::system::error_code&) override;
  void on_header_impl(boost::system::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::system::error_code&) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::system::error_code&) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::system::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::system::error_code&) override;
  void on_finish_impl(boost::system::error_code&) override {}

  Request request_;
  bool target_ok_ = false;
};

}  // namespace web::detail
