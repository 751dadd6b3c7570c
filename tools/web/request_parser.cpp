#include "tools/web/request_parser.hpp"

#include <algorithm>

namespace web::detail {

void RequestParser::on_request_impl(boost::beast::http::verb, boost::beast::string_view method,
                                    boost::beast::string_view target, int version, boost::system::error_code&) {
  request_.method.assign(method.data(), method.size());
  request_.version = version == 10 ? 10 : 11;
  target_ok_ = request_.SetTarget(std::string_view(target.data(), target.size()));
}

void RequestParser::on_field_impl(boost::beast::http::field, boost::beast::string_view name,
                                  boost::beast::string_view value, boost::system::error_code&) {
  request_.headers.Add(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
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
