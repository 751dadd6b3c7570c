// The part of HCL that a configuration file of flat keys and groups holds:
//   DiscoveryID = 7            attributes at the top
//   http { port = 6052 }       blocks (labels nest further: a "b" { } is a.b)
//   log = { lvl = 5 }          object values
//   "http.port" = 6052         dotted keys
// with strings, numbers, booleans, lists and #, // and /* */ comments.
#include <cstdlib>
#include <string>
#include "tools/config-loader/text.hpp"

#include "tools/config-loader/convert.hpp"
#include "tools/config-loader/formats.hpp"
#include "tools/config-loader/tree_budget.hpp"

namespace config_loader {
namespace {

// Recursive-descent parser over s_, with pos_ as the cursor and line_ counted for error messages.
// budget_ is charged for the root, each block, each label and each value, with the nesting depth
// and the bytes of key and string text.
class HclParser {
 public:
  explicit HclParser(std::string_view text) : s_(text) {}

  rt::Result<Object> Document() {
    Object root;
    // The root object itself counts at depth 0.
    if (auto st = budget_.Charge(0, 0); !st) return rt::Fail(st.error());
    if (auto st = Body(root, /*closing=*/'\0', 1); !st) return rt::Fail(st.error());
    return root;
  }

 private:
  rt::Error Fail(std::string_view what) const {
    return rt::Error::New(Str("While parsing config: hcl: line ", line_, ": ", what));
  }

  void SkipSpaceAndComments(bool stop_at_newline = false) {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        if (stop_at_newline) return;
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '#' || (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/')) {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
        std::size_t end = s_.find("*/", pos_ + 2);
        std::size_t stop = end == std::string_view::npos ? s_.size() : end + 2;
        for (std::size_t i = pos_; i < stop; ++i) line_ += s_[i] == '\n';
        pos_ = stop;
      } else {
        return;
      }
    }
  }

  // '.' is a key character, so a dotted key is read as one key such as http.port; bytes of 0x80
  // and above let UTF-8 names through.
  static bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
  }

  rt::Result<std::string> Key() {
    if (pos_ < s_.size() && s_[pos_] == '"') return String();
    std::size_t start = pos_;
    while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
    // Reached only with pos_ inside the text, so s_[pos_] is the offending character.
    if (start == pos_) return rt::Fail(Fail(Str("unexpected character '", s_[pos_], "'")));
    return std::string(s_.substr(start, pos_ - start));
  }

  // Unknown escapes keep their backslash, so \d stays \d. A raw newline or the end of text before
  // the closing quote makes an unterminated string.
  rt::Result<std::string> String() {
    ++pos_;  // opening quote
    std::string out;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return out;
      if (c == '\n') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) break;
      char e = s_[pos_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        default:
          out += '\\', out += e;
      }
    }
    return rt::Fail(Fail("unterminated string"));
  }

  // Items up to `closing` ('}' inside a block or object, end of text at the top), each at
  // nesting `depth`.
  rt::Status Body(Object& into, char closing, int depth) {
    for (;;) {
      SkipSpaceAndComments();
      if (pos_ >= s_.size()) {
        if (closing != '\0') return rt::Fail(Fail("missing closing brace"));
        return {};
      }
      if (s_[pos_] == closing) {
        ++pos_;
        return {};
      }
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      auto key = Key();
      if (!key) return rt::Fail(key.error());
      SkipSpaceAndComments();
      // ':' assigns like '=', and the value is charged at the depth of its key.
      if (pos_ < s_.size() && (s_[pos_] == '=' || s_[pos_] == ':')) {
        ++pos_;
        SkipSpaceAndComments();
        auto v = Expression(depth, key->size());
        if (!v) return rt::Fail(v.error());
        into.emplace_back(std::move(*key), std::move(*v));
        continue;
      }
      // A block: optional labels, each one more level of nesting, then a body in braces.
      if (auto st = budget_.Charge(depth, key->size()); !st) return st;
      std::vector<std::string> labels;
      while (pos_ < s_.size() && s_[pos_] != '{') {
        auto label = Key();
        if (!label) return rt::Fail(label.error());
        if (auto st = budget_.Charge(depth + 1 + static_cast<int>(labels.size()), label->size()); !st) return st;
        labels.push_back(std::move(*label));
        SkipSpaceAndComments();
      }
      if (pos_ >= s_.size()) return rt::Fail(Fail(Str("expected '=' or '{' after \"", *key, "\"")));
      ++pos_;
      Object body;
      if (auto st = Body(body, '}', depth + 1 + static_cast<int>(labels.size())); !st) return st;
      Value nested = std::move(body);
      // Labels wrap from the innermost out, so the last label holds the body.
      for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        Object wrap;
        wrap.emplace_back(std::move(*it), std::move(nested));
        nested = std::move(wrap);
      }
      // A repeated block name adds another entry.
      into.emplace_back(std::move(*key), std::move(nested));
    }
  }

  // A value at nesting `depth`, the value of a key of `key_bytes` (0 in a list).
  rt::Result<Value> Expression(int depth, std::size_t key_bytes) {
    if (pos_ >= s_.size()) return rt::Fail(Fail("missing value"));
    char c = s_[pos_];
    if (c == '"') {
      auto str = String();
      if (!str) return rt::Fail(str.error());
      if (auto st = budget_.Charge(depth, key_bytes + str->size()); !st) return rt::Fail(st.error());
      return Value(std::move(*str));
    }
    if (auto st = budget_.Charge(depth, key_bytes); !st) return rt::Fail(st.error());
    if (c == '{') {
      ++pos_;
      Object o;
      if (auto st = Body(o, '}', depth + 1); !st) return rt::Fail(st.error());
      return Value(std::move(o));
    }
    if (c == '[') {
      ++pos_;
      Array a;
      for (;;) {
        SkipSpaceAndComments();
        if (pos_ >= s_.size()) return rt::Fail(Fail("missing closing bracket"));
        if (s_[pos_] == ']') {
          ++pos_;
          return Value(std::move(a));
        }
        if (s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        // List elements nest one level deeper and carry no key bytes.
        auto e = Expression(depth + 1, 0);
        if (!e) return e;
        a.push_back(std::move(*e));
      }
    }
    std::size_t start = pos_;
    while (pos_ < s_.size() && (IsIdentChar(s_[pos_]) || s_[pos_] == '+')) ++pos_;
    std::string_view word = s_.substr(start, pos_ - start);
    if (word == "true") return Value(true);
    if (word == "false") return Value(false);
    if (word == "null") return Value();
    // Signed 64-bit is tried first, then unsigned for values above the signed range.
    if (auto i = ParseSignedInteger(word, 64)) return Value(*i);
    if (auto u = ParseUnsignedInteger(word, 64)) return Value(*u);
    if (!word.empty()) {
      std::string text(word);
      char* end = nullptr;
      double d = std::strtod(text.c_str(), &end);
      // strtod must consume the whole word, and the word may hold only digits, signs, '.', 'e' and
      // 'E'. So words such as inf or nan that strtod accepts are refused: 1.5e3 gives 1500.0, and
      // abc gives unexpected value.
      if (end == text.c_str() + text.size() && text.find_first_not_of("0123456789+-.eE") == std::string::npos) {
        return Value(d);
      }
    }
    return rt::Fail(
        Fail(word.empty() ? Str("unexpected character '", c, "'") : Str("unexpected value \"", word, "\"")));
  }

  // A view, so the text must outlive the parser.
  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
  TreeBudget budget_;
};

}  // namespace

// A new parser per call, so each document gets its own budget and line count.
rt::Result<Object> ParseHcl(std::string_view text) { return HclParser(text).Document(); }

}  // namespace config_loader
