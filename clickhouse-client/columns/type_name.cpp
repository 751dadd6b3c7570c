/*
 * Turns a type name string into a tree of Type objects in two passes. Parser scans the text into
 * Node values (names, string and number literals, enum items, named elements), each with its
 * source text, and enforces the nesting and argument-count limits. Resolver walks that tree, maps
 * each name to a TypeCode, checks argument counts and ranges, and builds element types
 * recursively. ParseType checks the length limit before either pass, and Resolver calls it again
 * to expand geo aliases. FixedWidth gives the byte size of one value of a resolved type.
 */
#include "clickhouse-client/columns/type_name.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace clickhouse_client::columns {

namespace {

// One parsed piece of a type name: a type with its arguments, a string or number literal,
// an enum item ('name' = value), or a named element (name Type).
struct Node {
  // For a node made by RawArg, this holds the skipped argument text instead of a name.
  std::string ident;         // type name; empty for literals
  std::string element_name;  // "name Type" elements of Tuple/Nested
  bool is_string = false;
  bool is_number = false;
  bool has_value = false;  // enum item
  // Unescaped content of a string literal.
  std::string str;
  // Value of a number literal, or the "= n" of an enum item.
  std::int64_t number = 0;
  // Set whenever parentheses follow the name, even empty ones, so "Int8()" can be told apart from
  // "Int8".
  bool has_parens = false;
  std::vector<Node> args;
  // A view into the text given to the parser, valid only while that text lives; Resolve copies it
  // into Type::name.
  std::string_view text;  // exact source text of a type node
};

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// '.' is allowed so that a dotted name stays one identifier.
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '.'; }

// Recursive descent over s_ with a single cursor i_; each method leaves i_ just past what it
// consumed. Error messages quote up to 200 characters of the input together with the cursor
// position.
class Parser {
 public:
  Parser(std::string_view s, const TypeParseLimits& limits) : s_(s), limits_(limits) {}

  rt::Result<Node> ParseWhole() {
    auto node = ParseType(0);
    if (!node) return node;
    SkipSpace();
    if (i_ != s_.size()) return Error("unexpected text after the type");
    return node;
  }

 private:
  std::unexpected<rt::Error> Error(const std::string& what) const {
    return rt::Fail("cannot parse type name \"" + std::string(s_.substr(0, 200)) + "\": " + what + " at position " +
                    std::to_string(i_));
  }
  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n')) ++i_;
  }
  bool Peek(char c) {
    SkipSpace();
    return i_ < s_.size() && s_[i_] == c;
  }

  // A backquoted name ends at the first lone '`'; inside it, "``" or a backslash makes the next
  // character literal, so `a``b` gives a`b. An unquoted name starts with a letter or '_'.
  rt::Result<std::string> Ident() {
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == '`') {
      std::string out;
      ++i_;
      while (i_ < s_.size()) {
        char c = s_[i_++];
        if (c == '\\' && i_ < s_.size()) {
          out += s_[i_++];
        } else if (c == '`') {
          if (i_ < s_.size() && s_[i_] == '`') {
            out += s_[i_++];
          } else {
            return out;
          }
        } else {
          out += c;
        }
      }
      return Error("unterminated quoted name");
    }
    const std::size_t start = i_;
    if (i_ >= s_.size() || !IsIdentStart(s_[i_])) return Error("expected a name");
    while (i_ < s_.size() && IsIdentChar(s_[i_])) ++i_;
    return std::string(s_.substr(start, i_ - start));
  }

  // The opening quote is consumed first. Inside, '' gives one quote, backslash escapes are
  // decoded, and \x needs exactly two hex digits (\x7f gives 7*16+15 = 127). A backslash at the
  // very end breaks out of the loop into the unterminated error.
  rt::Result<std::string> StringLiteral() {
    // s_[i_] == '\''
    ++i_;
    std::string out;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '\'') {
        if (i_ < s_.size() && s_[i_] == '\'') {
          out += s_[i_++];
          continue;
        }
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) break;
      char e = s_[i_++];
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
        case '0':
          out += '\0';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'a':
          out += '\a';
          break;
        case 'v':
          out += '\v';
          break;
        case 'e':
          out += '\x1b';
          break;
        case 'x': {
          auto hex = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
          };
          if (i_ + 2 > s_.size() || hex(s_[i_]) < 0 || hex(s_[i_ + 1]) < 0) return Error("bad \\x escape");
          out += static_cast<char>(hex(s_[i_]) * 16 + hex(s_[i_ + 1]));
          i_ += 2;
          break;
        }
        default:
          out += e;
          break;  // \\ \' \" and any other escaped character
      }
    }
    return Error("unterminated string literal");
  }

  // Accepts an optional sign and decimal digits only; a leading '+' is dropped because from_chars
  // rejects it. No digits, or a value outside int64, is an error. "0.5" stops at '.', returns 0
  // and leaves ".5", so the caller then finds neither ',' nor ')'.
  rt::Result<std::int64_t> Number() {
    SkipSpace();
    const std::size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    std::string_view digits = s_.substr(start, i_ - start);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size()) return Error("bad number");
    return v;
  }

  // Skips balanced parentheses (with quotes) for types whose arguments we do not interpret.
  rt::Status SkipArgs() {
    // Called with i_ on '(' and consumes through the matching ')'. Quoted runs are skipped whole,
    // with a backslash hiding the next character, so parentheses inside quotes are not counted.
    int depth = 0;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\'' || c == '`') {
        const char q = c;
        ++i_;
        while (i_ < s_.size() && s_[i_] != q) i_ += s_[i_] == '\\' ? 2 : 1;
        if (i_ >= s_.size()) return Error("unterminated quote");
        ++i_;
        continue;
      }
      ++i_;
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return {};
    }
    return Error("unbalanced parentheses");
  }

  // Skips one argument up to the next top-level ',' or ')', keeping its text.
  rt::Result<Node> RawArg() {
    SkipSpace();
    const std::size_t start = i_;
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\'' || c == '`') {
        ++i_;
        while (i_ < s_.size() && s_[i_] != c) i_ += s_[i_] == '\\' ? 2 : 1;
        if (i_ >= s_.size()) return Error("unterminated quote");
        ++i_;
        continue;
      }
      // Stops before a ',' or ')' at depth 0 without consuming it, so ParseType still sees the
      // separator. The kept text may end with spaces before that separator.
      if (depth == 0 && (c == ',' || c == ')')) break;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      ++i_;
    }
    if (i_ >= s_.size()) return Error("unexpected end");
    Node n;
    n.ident = std::string(s_.substr(start, i_ - start));
    n.text = s_.substr(start, i_ - start);
    return n;
  }

  // Dispatches on the first character: a quote starts a string literal, optionally followed by "=
  // number" for an enum item; a digit or sign starts a number; anything else is a type, possibly
  // preceded by an element name.
  rt::Result<Node> ParseArg(std::size_t depth) {
    SkipSpace();
    if (i_ >= s_.size()) return Error("unexpected end");
    const char c = s_[i_];
    if (c == '\'') {
      Node n;
      auto str = StringLiteral();
      if (!str) return std::unexpected(str.error());
      n.is_string = true;
      n.str = std::move(*str);
      if (Peek('=')) {
        ++i_;
        auto v = Number();
        if (!v) return std::unexpected(v.error());
        n.has_value = true;
        n.number = *v;
      }
      return n;
    }
    if ((c >= '0' && c <= '9') || c == '-' || c == '+') {
      Node n;
      auto v = Number();
      if (!v) return std::unexpected(v.error());
      n.is_number = true;
      n.number = *v;
      return n;
    }
    // A name followed by another name is a named element ("id UInt64").
    const std::size_t save = i_;
    auto first = Ident();
    if (!first) return std::unexpected(first.error());
    SkipSpace();
    if (i_ < s_.size() && (IsIdentStart(s_[i_]) || s_[i_] == '`')) {
      // The element's type is parsed at the same depth as a plain argument would be.
      auto node = ParseType(depth);
      if (!node) return node;
      node->element_name = std::move(*first);
      return node;
    }
    // Rewinding lets ParseType read the name again, so the node's text starts at the name.
    i_ = save;
    return ParseType(depth);
  }

  rt::Result<Node> ParseType(std::size_t depth) {
    // Each argument level adds one: in "Array(Array(Int8))" the inner Int8 is at depth 2.
    // Exceeding max_depth fails before anything is read.
    if (depth > limits_.max_depth) return Error("nesting deeper than " + std::to_string(limits_.max_depth));
    SkipSpace();
    const std::size_t start = i_;
    auto ident = Ident();
    if (!ident) return std::unexpected(ident.error());
    Node n;
    n.ident = std::move(*ident);
    if (Peek('(')) {
      n.has_parens = true;
      if (n.ident == "JSON" || n.ident == "Dynamic" || n.ident == "Object" || n.ident == "AggregateFunction" ||
          n.ident == "QBit") {
        // The arguments of these types are not interpreted, so the node keeps has_parens with no
        // args and Resolve sees only the name.
        if (auto st = SkipArgs(); !st) return std::unexpected(st.error());
      } else {
        ++i_;
        if (!Peek(')')) {
          while (true) {
            // The check runs before each argument, so at most max_elements are accepted.
            if (n.args.size() >= limits_.max_elements) return Error("too many arguments");
            // The function of SimpleAggregateFunction may carry parameters of its own
            // ("quantile(0.5)"); only the value type after it matters here.
            auto arg = n.ident == "SimpleAggregateFunction" && n.args.empty() ? RawArg() : ParseArg(depth + 1);
            if (!arg) return arg;
            n.args.push_back(std::move(*arg));
            if (Peek(',')) {
              ++i_;
              continue;
            }
            break;
          }
        }
        if (!Peek(')')) return Error("expected ')'");
        ++i_;
      }
    }
    // The text runs from the name to the closing ')' and excludes leading whitespace.
    n.text = s_.substr(start, i_ - start);
    return n;
  }

  std::string_view s_;
  const TypeParseLimits& limits_;
  std::size_t i_ = 0;
};

rt::Error Invalid(const Node& n, const std::string& what) {
  return rt::Error::New("invalid type " + std::string(n.text) + ": " + what);
}

// Names with a fixed code that take no arguments; Resolve rejects even empty parentheses after
// them.
const std::map<std::string_view, TypeCode, std::less<>>& SimpleTypes() {
  static const std::map<std::string_view, TypeCode, std::less<>> kTypes = {
      {"Int8", TypeCode::kInt8},
      {"Int16", TypeCode::kInt16},
      {"Int32", TypeCode::kInt32},
      {"Int64", TypeCode::kInt64},
      {"Int128", TypeCode::kInt128},
      {"Int256", TypeCode::kInt256},
      {"UInt8", TypeCode::kUInt8},
      {"UInt16", TypeCode::kUInt16},
      {"UInt32", TypeCode::kUInt32},
      {"UInt64", TypeCode::kUInt64},
      {"UInt128", TypeCode::kUInt128},
      {"UInt256", TypeCode::kUInt256},
      {"Float32", TypeCode::kFloat32},
      {"Float64", TypeCode::kFloat64},
      {"Bool", TypeCode::kBool},
      {"String", TypeCode::kString},
      {"Date", TypeCode::kDate},
      {"Date32", TypeCode::kDate32},
      {"UUID", TypeCode::kUUID},
      {"IPv4", TypeCode::kIPv4},
      {"Time", TypeCode::kTime},
      {"BFloat16", TypeCode::kBFloat16},
      {"IPv6", TypeCode::kIPv6},
      {"Nothing", TypeCode::kNothing},
      // Interval values are Int64 counts of their unit.
      {"IntervalNanosecond", TypeCode::kInt64},
      {"IntervalMicrosecond", TypeCode::kInt64},
      {"IntervalMillisecond", TypeCode::kInt64},
      {"IntervalSecond", TypeCode::kInt64},
      {"IntervalMinute", TypeCode::kInt64},
      {"IntervalHour", TypeCode::kInt64},
      {"IntervalDay", TypeCode::kInt64},
      {"IntervalWeek", TypeCode::kInt64},
      {"IntervalMonth", TypeCode::kInt64},
      {"IntervalQuarter", TypeCode::kInt64},
      {"IntervalYear", TypeCode::kInt64},
  };
  return kTypes;
}

// Recursion follows the Node args, so the parser's depth limit bounds it; geo aliases re-enter
// ParseType with the same limits.
class Resolver {
 public:
  explicit Resolver(const TypeParseLimits& limits) : limits_(limits) {}

  // Every Type gets the exact source text as its name, and composite types resolve their
  // arguments, in order, into elements.
  rt::Result<TypePtr> Resolve(const Node& n) {
    if (n.is_string || n.is_number) return rt::Fail(Invalid(n, "a literal where a type was expected"));
    auto t = std::make_shared<Type>();
    t->name = std::string(n.text);
    const std::string& id = n.ident;

    if (auto it = SimpleTypes().find(id); it != SimpleTypes().end()) {
      if (n.has_parens) return rt::Fail(Invalid(n, id + " takes no arguments"));
      t->code = it->second;
      return t;
    }
    // Both bounds are inclusive.
    auto need_args = [&](std::size_t lo, std::size_t hi) -> rt::Status {
      if (n.args.size() < lo || n.args.size() > hi) {
        return rt::Fail(Invalid(n, "wrong number of arguments"));
      }
      return {};
    };
    auto type_args = [&](std::size_t from) -> rt::Status {
      for (std::size_t k = from; k < n.args.size(); ++k) {
        auto e = Resolve(n.args[k]);
        if (!e) return rt::Fail(e.error());
        t->elements.push_back(std::move(*e));
      }
      return {};
    };

    if (id == "FixedString") {
      if (auto st = need_args(1, 1); !st) return rt::Fail(st.error());
      // 1 << 24 is 16777216, the upper bound given in the message.
      if (!n.args[0].is_number || n.args[0].number <= 0 || n.args[0].number > (1 << 24))
        return rt::Fail(Invalid(n, "length must be between 1 and 16777216"));
      t->code = TypeCode::kFixedString;
      t->fixed_size = static_cast<std::size_t>(n.args[0].number);
      return t;
    }
    if (id == "DateTime" || id == "DateTime32") {
      if (auto st = need_args(0, 1); !st) return rt::Fail(st.error());
      t->code = TypeCode::kDateTime;
      if (n.args.size() == 1) {
        if (!n.args[0].is_string) return rt::Fail(Invalid(n, "time zone must be a string"));
        // The zone string is stored as given and is not looked up here.
        t->time_zone = n.args[0].str;
      }
      return t;
    }
    if (id == "DateTime64") {
      if (auto st = need_args(1, 2); !st) return rt::Fail(st.error());
      if (!n.args[0].is_number || n.args[0].number < 0 || n.args[0].number > 9)
        return rt::Fail(Invalid(n, "precision must be between 0 and 9"));
      t->code = TypeCode::kDateTime64;
      t->precision = static_cast<int>(n.args[0].number);
      if (n.args.size() == 2) {
        if (!n.args[1].is_string) return rt::Fail(Invalid(n, "time zone must be a string"));
        t->time_zone = n.args[1].str;
      }
      return t;
    }
    if (id == "Time64") {
      if (auto st = need_args(1, 1); !st) return rt::Fail(st.error());
      if (!n.args[0].is_number || n.args[0].number < 0 || n.args[0].number > 9)
        return rt::Fail(Invalid(n, "precision must be between 0 and 9"));
      t->code = TypeCode::kTime64;
      t->precision = static_cast<int>(n.args[0].number);
      return t;
    }
    if (id == "Decimal" || id == "Decimal32" || id == "Decimal64" || id == "Decimal128" || id == "Decimal256") {
      t->code = TypeCode::kDecimal;
      if (id == "Decimal") {
        if (auto st = need_args(1, 2); !st) return rt::Fail(st.error());
        if (!n.args[0].is_number || (n.args.size() == 2 && !n.args[1].is_number))
          return rt::Fail(Invalid(n, "precision and scale must be numbers"));
        // Clamping to [-1, 1000] before the int cast stops a huge int64 from wrapping into the
        // valid range, and the check below then rejects it. Decimal(10, 2) gives precision 10 and
        // scale 2; Decimal(5) gives scale 0.
        t->precision = static_cast<int>(std::clamp<std::int64_t>(n.args[0].number, -1, 1000));
        t->scale = n.args.size() == 2 ? static_cast<int>(std::clamp<std::int64_t>(n.args[1].number, -1, 1000)) : 0;
      } else {
        if (auto st = need_args(1, 1); !st) return rt::Fail(st.error());
        if (!n.args[0].is_number) return rt::Fail(Invalid(n, "scale must be a number"));
        // The sized forms fix the precision and take only a scale: Decimal64(4) gives precision 18
        // and scale 4.
        t->precision = id == "Decimal32" ? 9 : id == "Decimal64" ? 18 : id == "Decimal128" ? 38 : 76;
        t->scale = static_cast<int>(std::clamp<std::int64_t>(n.args[0].number, -1, 1000));
      }
      if (t->precision < 1 || t->precision > 76 || t->scale < 0 || t->scale > t->precision)
        return rt::Fail(Invalid(n, "precision must be 1..76 and scale 0..precision"));
      return t;
    }
    if (id == "Enum8" || id == "Enum16" || id == "Enum") {
      const bool is8 = id == "Enum8";
      // Plain Enum is treated as Enum16.
      t->code = is8 ? TypeCode::kEnum8 : TypeCode::kEnum16;
      if (n.args.empty()) return rt::Fail(Invalid(n, "an enum needs at least one item"));
      std::int64_t next = 1;
      for (const auto& a : n.args) {
        if (!a.is_string) return rt::Fail(Invalid(n, "enum items are 'name' = value"));
        // An item without "= n" takes the previous value plus one, starting from 1: Enum8('a', 'b'
        // = 5, 'c') gives 1, 5 and 6.
        const std::int64_t v = a.has_value ? a.number : next;
        if (v < (is8 ? -128 : -32768) || v > (is8 ? 127 : 32767))
          return rt::Fail(Invalid(n, "enum value " + std::to_string(v) + " out of range"));
        t->enum_items.emplace_back(a.str, static_cast<std::int16_t>(v));
        next = v + 1;
      }
      return t;
    }
    if (id == "Nullable" || id == "Array" || id == "LowCardinality") {
      if (auto st = need_args(1, 1); !st) return rt::Fail(st.error());
      if (auto st = type_args(0); !st) return rt::Fail(st.error());
      t->code = id == "Nullable" ? TypeCode::kNullable : id == "Array" ? TypeCode::kArray : TypeCode::kLowCardinality;
      if (t->code == TypeCode::kNullable) {
        const TypeCode inner = t->elements[0]->code;
        // Nullable cannot wrap any of these kinds.
        if (inner == TypeCode::kNullable || inner == TypeCode::kArray || inner == TypeCode::kTuple ||
            inner == TypeCode::kMap || inner == TypeCode::kLowCardinality)
          return rt::Fail(Invalid(n, "Nullable cannot hold " + t->elements[0]->name));
      }
      return t;
    }
    if (id == "Tuple" || id == "Nested") {
      if (n.args.empty() && id == "Nested") return rt::Fail(Invalid(n, "Nested needs elements"));
      // Nested becomes an Array holding one Tuple; for Tuple, t itself is filled in.
      auto tuple = id == "Tuple" ? t : std::make_shared<Type>();
      tuple->code = TypeCode::kTuple;
      // The inner tuple's name replaces the "Nested" prefix with "Tuple": "Nested(a UInt8)" gives
      // "Tuple(a UInt8)".
      tuple->name = id == "Tuple" ? t->name : "Tuple" + t->name.substr(id.size());
      // Element names are kept only when every element has one; an empty tuple has none.
      bool named = !n.args.empty();
      for (const auto& a : n.args) named = named && !a.element_name.empty();
      for (const auto& a : n.args) {
        auto e = Resolve(a);
        if (!e) return rt::Fail(e.error());
        tuple->elements.push_back(std::move(*e));
        if (named) tuple->element_names.push_back(a.element_name);
      }
      if (id == "Tuple") return t;
      t->code = TypeCode::kArray;
      t->elements.push_back(std::move(tuple));
      return t;
    }
    if (id == "Map") {
      if (auto st = need_args(2, 2); !st) return rt::Fail(st.error());
      // elements[0] is the key type and elements[1] the value type.
      if (auto st = type_args(0); !st) return rt::Fail(st.error());
      t->code = TypeCode::kMap;
      return t;
    }
    if (id == "Variant") {
      if (n.args.empty() || n.args.size() > 255) return rt::Fail(Invalid(n, "Variant needs 1..255 types"));
      if (auto st = type_args(0); !st) return rt::Fail(st.error());
      t->code = TypeCode::kVariant;
      return t;
    }
    if (id == "SimpleAggregateFunction") {
      // Only the last argument is resolved; the first is the raw function text from RawArg.
      if (n.args.size() < 2) return rt::Fail(Invalid(n, "expected a function and a type"));
      auto inner = Resolve(n.args.back());
      if (!inner) return inner;
      // The resolved type is copied so that renaming it to the full SimpleAggregateFunction text
      // leaves the inner object unchanged.
      auto copy = std::make_shared<Type>(**inner);
      copy->name = t->name;
      return TypePtr(std::move(copy));
    }
    // For Dynamic, JSON and AggregateFunction, the parser has already skipped any arguments, so
    // none are checked here.
    if (id == "Dynamic") {
      t->code = TypeCode::kDynamic;
      return t;
    }
    if (id == "JSON") {
      t->code = TypeCode::kJSON;
      return t;
    }
    if (id == "AggregateFunction") {
      t->code = TypeCode::kAggregateFunction;
      return t;
    }
    // Object('json') is the JSON type of 22.x to 24.x, with a layout of its own.
    if (id == "QBit" || id == "Geometry" || id == "Object") {
      t->code = TypeCode::kUnreadable;
      return t;
    }
    // Geo types are named aliases of tuples and arrays.
    if (id == "Point" || id == "Ring" || id == "LineString" || id == "Polygon" || id == "MultiLineString" ||
        id == "MultiPolygon") {
      if (n.has_parens) return rt::Fail(Invalid(n, id + " takes no arguments"));
      static const std::map<std::string_view, std::string_view> kGeo = {
          {"Point", "Tuple(Float64, Float64)"},
          {"Ring", "Array(Tuple(Float64, Float64))"},
          {"LineString", "Array(Tuple(Float64, Float64))"},
          {"Polygon", "Array(Array(Tuple(Float64, Float64)))"},
          {"MultiLineString", "Array(Array(Tuple(Float64, Float64)))"},
          {"MultiPolygon", "Array(Array(Array(Tuple(Float64, Float64))))"},
      };
      // at cannot throw because id is one of the six keys. The expansion is parsed with the same
      // limits, and the copy is renamed so the type keeps its alias text, such as "Point".
      auto inner = ParseType(kGeo.at(id), limits_);
      if (!inner) return inner;
      auto copy = std::make_shared<Type>(**inner);
      copy->name = t->name;
      return TypePtr(std::move(copy));
    }
    // An unknown name fails with at most 200 characters of its text.
    return rt::Fail("unknown type \"" + std::string(n.text.substr(0, 200)) + "\"");
  }

 private:
  const TypeParseLimits& limits_;
};

}  // namespace

// Bytes per value for types whose values have a fixed width, and 0 for variable-length and
// composite types. Decimal width follows the precision: Decimal(10, 2) takes 8 bytes and
// Decimal(39, 0) takes 32.
std::size_t Type::FixedWidth() const {
  switch (code) {
    case TypeCode::kInt8:
    case TypeCode::kUInt8:
    case TypeCode::kBool:
    case TypeCode::kEnum8:
      return 1;
    case TypeCode::kInt16:
    case TypeCode::kUInt16:
    case TypeCode::kDate:
    case TypeCode::kEnum16:
    case TypeCode::kBFloat16:
      return 2;
    case TypeCode::kInt32:
    case TypeCode::kUInt32:
    case TypeCode::kFloat32:
    case TypeCode::kDate32:
    case TypeCode::kDateTime:
    case TypeCode::kIPv4:
    case TypeCode::kTime:
      return 4;
    case TypeCode::kInt64:
    case TypeCode::kUInt64:
    case TypeCode::kFloat64:
    case TypeCode::kDateTime64:
    case TypeCode::kTime64:
      return 8;
    case TypeCode::kInt128:
    case TypeCode::kUInt128:
    case TypeCode::kUUID:
    case TypeCode::kIPv6:
      return 16;
    case TypeCode::kInt256:
    case TypeCode::kUInt256:
      return 32;
    case TypeCode::kDecimal:
      return precision <= 9 ? 4 : precision <= 18 ? 8 : precision <= 38 ? 16 : 32;
    case TypeCode::kFixedString:
      return fixed_size;
    default:
      return 0;
  }
}

// The length check comes first, so over-long input is never scanned. The Node tree holds views
// into text, which outlives both passes of this call.
rt::Result<TypePtr> ParseType(std::string_view text, const TypeParseLimits& limits) {
  if (text.size() > limits.max_length) {
    return rt::Fail("type name of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                    std::to_string(limits.max_length));
  }
  Parser parser(text, limits);
  auto node = parser.ParseWhole();
  if (!node) return rt::Fail(node.error());
  return Resolver(limits).Resolve(*node);
}

}  // namespace clickhouse_client::columns
