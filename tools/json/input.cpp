#include "tools/json/input.hpp"

#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <optional>

#include "tools/json/writer.hpp"

namespace json {
namespace {

const boost::json::value& V(const void* v) { return *static_cast<const boost::json::value*>(v); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string QuoteChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) {
    if (c == '\'') return "'\\''";
    return std::string("'") + c + "'";
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", u);
  return buf;
}

// A \uXXXX escape of one half of a UTF-16 surrogate pair without its other half.
struct LoneSurrogate {
  std::size_t offset;  // of the backslash
  bool leading;
};

bool HexUnit(std::string_view body, std::size_t at, unsigned& unit) {
  if (at + 4 > body.size()) return false;
  unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = body[i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return false;
    unit = unit * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// The lone surrogate escape the parser stopped at, if that is why it stopped at `stop`: the
// parser reports it as a syntax error, or as a bad trailing surrogate, at the character after
// it, which reads as if that character were at fault. The text before `stop` parsed, so its
// strings are found by their quotes alone.
std::optional<LoneSurrogate> LoneSurrogateBefore(std::string_view body, std::size_t from, std::size_t stop) {
  bool in_string = false;
  std::optional<std::size_t> leading;  // a leading half waiting for its trailing half
  for (std::size_t i = from; i < body.size();) {
    if (!leading && i > stop) break;
    const char c = body[i];
    if (!in_string) {
      in_string = c == '"';
      ++i;
      continue;
    }
    unsigned unit = 0;
    if (c == '\\' && i + 1 < body.size() && body[i + 1] == 'u' && HexUnit(body, i + 2, unit)) {
      const bool is_leading = unit >= 0xD800 && unit <= 0xDBFF;
      const bool is_trailing = unit >= 0xDC00 && unit <= 0xDFFF;
      if (leading) {
        if (!is_trailing) return LoneSurrogate{*leading, true};
        leading.reset();
      } else if (is_leading) {
        leading = i;
      } else if (is_trailing) {
        return LoneSurrogate{i, false};
      }
      i += 6;
      continue;
    }
    if (leading) return LoneSurrogate{*leading, true};
    if (c == '\\') {
      i += 2;
      continue;
    }
    in_string = c != '"';
    ++i;
  }
  return std::nullopt;
}

}  // namespace

struct Document::Impl {
  boost::json::value root;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;
Input Document::Root() const { return Input(&impl_->root); }

namespace {

// Parses the value that starts at `pos` (after white space) and moves `pos` past it and the
// white space that follows; offsets in error texts count from the start of `body`.
rt::Result<boost::json::value> ParseValueAt(std::string_view body, std::size_t& pos) {
  std::size_t begin = pos;
  while (begin < body.size() && IsSpace(body[begin])) ++begin;
  if (begin == body.size()) return rt::Fail("EOF");

  boost::json::parse_options opts;
  opts.max_depth = 512;
  // Invalid UTF-8 in a string is kept and becomes U+FFFD when written back, rather than
  // rejecting the whole body.
  opts.allow_invalid_utf8 = true;
  boost::json::stream_parser parser({}, opts);
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(body.data() + begin, body.size() - begin, ec);
  if (!ec && !parser.done()) parser.finish(ec);
  if (ec) {
    if (ec == boost::json::error::too_deep) return rt::Fail("exceeded max depth");
    if (ec == boost::json::error::incomplete || ec == boost::json::error::not_number) {
      // A number or literal cut off at the end of the body.
      if (begin + used >= body.size()) return rt::Fail("unexpected EOF");
    }
    const std::size_t at = begin + used;
    if (at >= body.size()) return rt::Fail("unexpected EOF");
    if (auto lone = LoneSurrogateBefore(body, begin, at)) {
      return rt::Fail("invalid string escape '" + std::string(body.substr(lone->offset, 6)) + "' at offset " +
                      std::to_string(lone->offset) +
                      (lone->leading ? " (a leading surrogate that no trailing surrogate follows)"
                                     : " (a trailing surrogate that follows no leading surrogate)"));
    }
    return rt::Fail("invalid character " + QuoteChar(body[at]) + " at offset " + std::to_string(at) + " (" +
                    ec.message() + ")");
  }
  pos = begin + used;
  return parser.release();
}

}  // namespace

rt::Result<Document> ParseFirstValue(std::string_view body) {
  std::size_t pos = 0;
  auto v = ParseValueAt(body, pos);
  if (!v) return rt::Fail(v.error());
  Document doc;
  doc.impl_->root = std::move(*v);
  return doc;
}

rt::Result<std::optional<Document>> ValueStream::Next() {
  while (pos_ < body_.size() && IsSpace(body_[pos_])) ++pos_;
  if (pos_ == body_.size()) return std::optional<Document>{};
  auto v = ParseValueAt(body_, pos_);
  if (!v) return rt::Fail(v.error());
  Document doc;
  doc.impl_->root = std::move(*v);
  return std::optional<Document>(std::move(doc));
}

Kind Input::kind() const {
  switch (V(v_).kind()) {
    case boost::json::kind::null:
      return Kind::Null;
    case boost::json::kind::bool_:
      return Kind::Bool;
    case boost::json::kind::int64:
      return Kind::Int64;
    case boost::json::kind::uint64:
      return Kind::Uint64;
    case boost::json::kind::double_:
      return Kind::Double;
    case boost::json::kind::string:
      return Kind::String;
    case boost::json::kind::array:
      return Kind::Array;
    case boost::json::kind::object:
      return Kind::Object;
  }
  return Kind::Null;
}

bool Input::IsNumber() const { return V(v_).is_number(); }

std::string_view Input::TypeName() const {
  switch (kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Int64:
    case Kind::Uint64:
    case Kind::Double:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "value";
}

std::string Input::NumberText() const {
  const auto& v = V(v_);
  if (v.is_double()) {
    // The parser reads a number beyond the double range as an infinity; its text is gone.
    if (!std::isfinite(v.get_double())) return "out of the float64 range";
    std::string out;
    AppendDouble(out, v.get_double());
    return out;
  }
  return boost::json::serialize(v);
}

bool Input::GetBool() const { return V(v_).get_bool(); }
std::int64_t Input::GetInt64() const { return V(v_).get_int64(); }
std::uint64_t Input::GetUint64() const { return V(v_).get_uint64(); }
double Input::GetDouble() const { return V(v_).to_number<double>(); }
std::string_view Input::GetString() const {
  const auto& s = V(v_).get_string();
  return {s.data(), s.size()};
}

std::size_t Input::ArraySize() const { return V(v_).get_array().size(); }
Input Input::ArrayAt(std::size_t i) const { return Input(&V(v_).get_array()[i]); }

std::size_t Input::MemberCount() const { return V(v_).get_object().size(); }
std::string_view Input::KeyAt(std::size_t i) const {
  const auto& kv = *(V(v_).get_object().begin() + static_cast<std::ptrdiff_t>(i));
  return {kv.key().data(), kv.key().size()};
}
Input Input::MemberAt(std::size_t i) const {
  const auto& kv = *(V(v_).get_object().begin() + static_cast<std::ptrdiff_t>(i));
  return Input(&kv.value());
}

std::string Input::Serialize() const { return boost::json::serialize(V(v_)); }

}  // namespace json
