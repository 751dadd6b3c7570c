#include <toml++/toml.h>

#include <sstream>
#include <string>

#include "tools/config-loader/formats.hpp"
#include "tools/config-loader/text.hpp"
#include "tools/config-loader/tree_budget.hpp"

namespace config_loader {
namespace {

// toml++ bounds the nesting of arrays and inline tables, but not that of dotted keys and table
// headers ([a.b.c...]), which nest one table per part.
rt::Result<Value> FromToml(const toml::node& node, int depth, std::size_t key_bytes, TreeBudget& budget) {
  const auto* s = node.as_string();
  if (auto st = budget.Charge(depth, key_bytes + (s ? s->get().size() : 0)); !st) return rt::Fail(st.error());
  if (auto* t = node.as_table()) {
    Object o;
    for (const auto& [k, e] : *t) {
      auto v = FromToml(e, depth + 1, k.str().size(), budget);
      if (!v) return v;
      o.emplace_back(std::string(k.str()), std::move(*v));
    }
    return o;
  }
  if (auto* a = node.as_array()) {
    Array out;
    for (const auto& e : *a) {
      auto v = FromToml(e, depth + 1, 0, budget);
      if (!v) return v;
      out.push_back(std::move(*v));
    }
    return out;
  }
  if (s) return s->get();
  if (auto* i = node.as_integer()) return i->get();
  if (auto* f = node.as_floating_point()) return f->get();
  if (auto* b = node.as_boolean()) return b->get();
  // Dates and times are kept as their TOML text.
  std::ostringstream text;
  node.visit([&](const auto& n) { text << n; });
  return text.str();
}

bool IsBareKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
}

// The index just past the string that opens at `i`. A multi-line string may end in up to two
// quotes of its own before the closing three.
std::size_t SkipString(std::string_view s, std::size_t i) {
  const char quote = s[i];
  const bool multi_line = s.substr(i, 3) == std::string(3, quote);
  std::size_t at = i + (multi_line ? 3 : 1);
  while (at < s.size()) {
    const char c = s[at];
    if (c == '\\' && quote == '"') {
      at += 2;
    } else if (c == quote && (!multi_line || s.substr(at, 3) == std::string(3, quote))) {
      at += multi_line ? 3 : 1;
      for (int extra = 0; multi_line && extra < 2 && at < s.size() && s[at] == quote; ++extra) ++at;
      return at;
    } else if (c == '\n' && !multi_line) {
      return at;
    } else {
      ++at;
    }
  }
  return at;
}

// toml++ follows dotted keys, table headers and nested arrays and inline tables with recursion
// of its own, which a long enough chain ("a.a.a..." of some 50,000 parts) overflows while
// parsing, before there is a tree to walk. So the text is scanned first, outside strings and
// comments: a chain of more parts, or more brackets open at once, than the tree may nest is
// refused at once (such a file would be refused after parsing anyway).
rt::Status CheckNesting(std::string_view s) {
  int dots = 0;
  int open = 0;
  bool after_part = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      i = SkipString(s, i);
      after_part = true;
      continue;
    }
    if (IsBareKeyChar(c)) {
      while (i < s.size() && IsBareKeyChar(s[i])) ++i;
      after_part = true;
      continue;
    }
    ++i;
    if (c == ' ' || c == '\t') continue;
    if (c == '.' && after_part) {
      if (++dots >= kMaxNesting) return rt::Fail(TreeBudget::TooDeep());
      after_part = false;
      continue;
    }
    dots = 0;
    after_part = false;
    if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '[' || c == '{') {
      if (++open >= kMaxNesting) return rt::Fail(TreeBudget::TooDeep());
    } else if ((c == ']' || c == '}') && open > 0) {
      --open;
    }
  }
  return {};
}

}  // namespace

rt::Result<Object> ParseToml(std::string_view text) {
  if (auto st = CheckNesting(text); !st) return rt::Fail(st.error());
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& pos = e.source().begin;
    return rt::Fail(Str("While parsing config: toml: line ", pos.line, ", column ", pos.column, ": ", e.description()));
  }
  TreeBudget budget;
  auto v = FromToml(table, 0, 0, budget);
  if (!v) return rt::Fail(v.error());
  return std::move(*v->AsObject());
}

}  // namespace config_loader
