#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "tools/config-loader/formats.hpp"

namespace config_loader {
namespace {

Value FromJson(const boost::json::value& j) {
  switch (j.kind()) {
    case boost::json::kind::null:
      return {};
    case boost::json::kind::bool_:
      return j.get_bool();
    case boost::json::kind::int64:
      return j.get_int64();
    case boost::json::kind::uint64:
      return j.get_uint64();
    case boost::json::kind::double_:
      return j.get_double();
    case boost::json::kind::string:
      return std::string(j.get_string());
    case boost::json::kind::array: {
      Array a;
      for (const auto& e : j.get_array()) a.push_back(FromJson(e));
      return a;
    }
    case boost::json::kind::object: {
      Object o;
      for (const auto& [k, e] : j.get_object()) o.emplace_back(std::string(k), FromJson(e));
      return o;
    }
  }
  return {};
}

}  // namespace

rt::Result<Object> ParseJson(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value j = boost::json::parse(text, ec);
  if (ec) return rt::Fail("While parsing config: " + ec.message());
  if (!j.is_object()) return rt::Fail("While parsing config: the document is not a JSON object");
  Value v = FromJson(j);
  return std::move(*v.AsObject());
}

}  // namespace config_loader
