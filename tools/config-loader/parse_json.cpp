/*
 * Parses JSON with Boost.JSON, which stops while parsing once nesting passes kMaxNesting levels.
 * It then copies the tree into the loader's Value types, charging each value to a TreeBudget, and
 * accepts only an object as the document.
 */
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "tools/config-loader/formats.hpp"
#include "tools/config-loader/tree_budget.hpp"

namespace config_loader {
namespace {

// Each value is charged with its key bytes plus, for strings, its text bytes. Elements and members
// recurse one level deeper, and members keep document order.
rt::Result<Value> FromJson(const boost::json::value& j, int depth, std::size_t key_bytes, TreeBudget& budget) {
  const std::size_t text = key_bytes + (j.is_string() ? j.get_string().size() : 0);
  if (auto st = budget.Charge(depth, text); !st) return rt::Fail(st.error());
  switch (j.kind()) {
    case boost::json::kind::null:
      return Value{};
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
      for (const auto& e : j.get_array()) {
        auto v = FromJson(e, depth + 1, 0, budget);
        if (!v) return v;
        a.push_back(std::move(*v));
      }
      return a;
    }
    case boost::json::kind::object: {
      Object o;
      for (const auto& [k, e] : j.get_object()) {
        auto v = FromJson(e, depth + 1, k.size(), budget);
        if (!v) return v;
        o.emplace_back(std::string(k), std::move(*v));
      }
      return o;
    }
  }
  return Value{};
}

}  // namespace

rt::Result<Object> ParseJson(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxNesting;
  boost::system::error_code ec;
  boost::json::value j = boost::json::parse(text, ec, {}, options);
  // Too deep is reported with the budget's own error, the one the other parsers give for depth.
  if (ec == boost::json::error::too_deep) return rt::Fail(TreeBudget::TooDeep());
  if (ec) return rt::Fail("While parsing config: " + ec.message());
  if (!j.is_object()) return rt::Fail("While parsing config: the document is not a JSON object");
  TreeBudget budget;
  auto v = FromJson(j, 0, 0, budget);
  if (!v) return rt::Fail(v.error());
  // The root is known to be an object here.
  return std::move(*v->AsObject());
}

}  // namespace config_loader
