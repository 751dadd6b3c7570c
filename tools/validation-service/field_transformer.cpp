/*
 * Runs a comma-separated chain of named text transformations over one string, in the order
 * written. ApplyMods cuts the chain into rules, splits each at its first '=' into tag and
 * parameter, and Apply performs one rule in place. camel, snake and slug go through Words, which
 * breaks the text into words, and Join, which reassembles them. The first unknown tag or bad
 * parameter stops the chain with an error, and the value keeps the changes of the rules before it.
 */
#include "tools/validation-service/field_transformer.hpp"

#include <cctype>
#include <charconv>

#include "tools/ascii/ascii.hpp"

namespace validation_service {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPunct(char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; }

template <class Pred>
std::string Remove(const std::string& s, Pred drop) {
  std::string out;
  for (char c : s) {
    if (!drop(c)) out += c;
  }
  return out;
}

// Words split at non-alphanumerics and at lower-to-upper case changes ("fooBar baz" ->
// foo, Bar, baz).
std::vector<std::string> Words(const std::string& s) {
  // A digit neither ends a word nor counts as lower case, so "a1B" stays one word while "aB" gives
  // a and B; runs of capitals stay together, so "ID" is one word.
  std::vector<std::string> words;
  std::string cur;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!IsAlpha(c) && !IsDigit(c)) {
      if (!cur.empty()) words.push_back(std::move(cur)), cur.clear();
      continue;
    }
    if (!cur.empty() && std::isupper(static_cast<unsigned char>(c)) &&
        std::islower(static_cast<unsigned char>(cur.back()))) {
      words.push_back(std::move(cur));
      cur.clear();
    }
    cur += c;
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

// Each word is lowercased whole before camel mode raises its first letter, so "ID" becomes "Id";
// the first word is never raised.
std::string Join(const std::vector<std::string>& words, std::string_view sep, bool camel) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string w;
    for (char c : words[i]) w += ascii::ToLower(c);
    if (camel && i > 0 && !w.empty()) w[0] = ascii::ToUpper(w[0]);
    if (i > 0) out += sep;
    out += w;
  }
  return out;
}

rt::Status Apply(std::string& v, std::string_view tag, std::string_view param) {
  if (tag == "trim") {
    v = std::string(ascii::Trim(v));
  } else if (tag == "ltrim") {
    v = std::string(ascii::TrimLeft(v));
  } else if (tag == "rtrim") {
    v = std::string(ascii::TrimRight(v));
  } else if (tag == "lcase") {
    for (char& c : v) c = ascii::ToLower(c);
  } else if (tag == "ucase") {
    for (char& c : v) c = ascii::ToUpper(c);
  } else if (tag == "ucfirst") {
    if (!v.empty()) v[0] = ascii::ToUpper(v[0]);
  } else if (tag == "title") {
    // A letter is raised only at the start or right after white space; after a punctuation mark
    // start is false, so "a-b" becomes "A-b".
    bool start = true;
    for (char& c : v) {
      if (start && IsAlpha(c)) c = ascii::ToUpper(c);
      start = IsSpace(c);
    }
  } else if (tag == "camel") {
    v = Join(Words(v), "", true);
  } else if (tag == "snake") {
    v = Join(Words(v), "_", false);
  } else if (tag == "slug") {
    v = Join(Words(v), "-", false);
  } else if (tag == "tprefix") {
    if (v.starts_with(param)) v.erase(0, param.size());
  } else if (tag == "tsuffix") {
    if (v.ends_with(param)) v.erase(v.size() - param.size());
  } else if (tag == "substr") {
    // The parameter is start or start-end with end exclusive: "1-3" on "abcdef" gives "bc", "4" or
    // "4-" keeps up to the end ("ef"), and an empty or non-numeric start is an error.
    const std::size_t dash = param.find('-');
    std::size_t start = 0, end = v.size();
    auto num = [](std::string_view t, std::size_t& out) {
      auto r = std::from_chars(t.data(), t.data() + t.size(), out);
      return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
    };
    if (!num(param.substr(0, dash), start) ||
        (dash != std::string_view::npos && !param.substr(dash + 1).empty() && !num(param.substr(dash + 1), end))) {
      return rt::Fail("bad substr parameter '" + std::string(param) + "'");
    }
    // A start at or past the end clears the text; an end not above start gives an empty result,
    // and an end past the text is clamped by substr.
    if (start >= v.size()) {
      v.clear();
    } else {
      v = v.substr(start, end > start ? end - start : 0);
    }
  } else if (tag == "strip_alpha" || tag == "strip_alpha_unicode") {
    v = Remove(v, IsAlpha);
  } else if (tag == "strip_num" || tag == "strip_num_unicode") {
    v = Remove(v, IsDigit);
  } else if (tag == "strip_punctuation") {
    v = Remove(v, IsPunct);
  } else if (tag == "default") {
    if (v.empty()) v = std::string(param);
  } else if (tag == "set") {
    v = std::string(param);
  } else if (tag == "empty") {
    v.clear();
  } else {
    return rt::Fail("unregistered transformation '" + std::string(tag) + "'");
  }
  return {};
}

}  // namespace

rt::Status ApplyMods(std::string& value, std::string_view mods) {
  std::size_t start = 0;
  // Looping while start <= size also visits the piece after the last comma; empty pieces from
  // doubled or trailing commas, and an empty chain, change nothing.
  while (start <= mods.size()) {
    std::size_t end = mods.find(',', start);
    if (end == std::string_view::npos) end = mods.size();
    const std::string_view rule = mods.substr(start, end - start);
    if (!rule.empty()) {
      const std::size_t eq = rule.find('=');
      const std::string_view param = eq == std::string_view::npos ? std::string_view{} : rule.substr(eq + 1);
      if (auto s = Apply(value, rule.substr(0, eq), param); !s) return s;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace validation_service
