#include <toml++/toml.h>

#include "tools/config-loader/text.hpp"
#include <sstream>

#include "tools/config-loader/formats.hpp"

namespace config_loader {
namespace {

Value FromToml(const toml::node& node) {
  if (auto* t = node.as_table()) {
    Object o;
    for (const auto& [k, e] : *t) o.emplace_back(std::string(k.str()), FromToml(e));
    return o;
  }
  if (auto* a = node.as_array()) {
    Array out;
    for (const auto& e : *a) out.push_back(FromToml(e));
    return out;
  }
  if (auto* s = node.as_string()) return s->get();
  if (auto* i = node.as_integer()) return i->get();
  if (auto* f = node.as_floating_point()) return f->get();
  if (auto* b = node.as_boolean()) return b->get();
  // Dates and times are kept as their TOML text.
  std::ostringstream text;
  node.visit([&](const auto& n) { text << n; });
  return text.str();
}

}  // namespace

rt::Result<Object> ParseToml(std::string_view text) {
  try {
    toml::table table = toml::parse(text);
    Value v = FromToml(table);
    return std::move(*v.AsObject());
  } catch (const toml::parse_error& e) {
    const auto& pos = e.source().begin;
    return rt::Fail(Str("While parsing config: toml: line ", pos.line, ", column ", pos.column, ": ",
                                e.description()));
  }
}

}  // namespace config_loader
