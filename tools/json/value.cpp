/*
 * Converts between the dynamic json::Value and JSON text: WriteValue walks a Value through a
 * Writer, ToJson runs that into a fresh string, and ReadDynamic builds a Value from parsed Input.
 * FindNumberOutOfRange searches parsed input for a number whose double is not finite, such as
 * 1e400, which record reading reports as out of the float64 range.
 */
#include "tools/json/value.hpp"

#include <cmath>

#include "tools/json/input.hpp"
#include "tools/json/record.hpp"
#include "tools/json/writer.hpp"

namespace json {

// Each alternative maps to one Writer call; arrays and objects recurse, objects in their map's
// ascending key order.
void WriteValue(Writer& w, const Value& v) {
  std::visit(
      [&w](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::nullptr_t>) {
          w.Null();
        } else if constexpr (std::is_same_v<X, bool>) {
          w.Bool(x);
        } else if constexpr (std::is_same_v<X, std::int64_t>) {
          w.Int(x);
        } else if constexpr (std::is_same_v<X, std::uint64_t>) {
          w.Uint(x);
        } else if constexpr (std::is_same_v<X, double>) {
          w.Double(x);
        } else if constexpr (std::is_same_v<X, Integer>) {
          // The digits go out unquoted and unchecked, so they must already be a valid JSON number.
          w.Raw(x.digits);
        } else if constexpr (std::is_same_v<X, std::string>) {
          w.String(x);
        } else if constexpr (std::is_same_v<X, Array>) {
          w.BeginArray();
          for (const auto& e : x) WriteValue(w, e);
          w.EndArray();
        } else {
          w.BeginObject();
          for (const auto& [k, e] : x) {
            w.Key(k);
            WriteValue(w, e);
          }
          w.EndObject();
        }
      },
      v.Raw());
}

std::string ToJson(const Value& v) {
  std::string out;
  Writer w(out);
  WriteValue(w, v);
  return out;
}

// Recurses through arrays and objects; every numeric kind becomes a double, so
// 18446744073709551615 reads as a double near 1.8e19.
Value ReadDynamic(const Input& in) {
  switch (in.kind()) {
    case Kind::Null:
      return Value();
    case Kind::Bool:
      return Value(in.GetBool());
    // Numbers in dynamic fields are doubles, whatever their text looked like.
    case Kind::Int64:
    case Kind::Uint64:
    case Kind::Double:
      return Value(in.GetDouble());
    case Kind::String:
      return Value(std::string(in.GetString()));
    case Kind::Array: {
      Array a;
      a.reserve(in.ArraySize());
      for (std::size_t i = 0; i < in.ArraySize(); ++i) a.push_back(ReadDynamic(in.ArrayAt(i)));
      return Value(std::move(a));
    }
    case Kind::Object: {
      Object o;
      // A repeated key keeps its last value.
      for (std::size_t i = 0; i < in.MemberCount(); ++i) o[std::string(in.KeyAt(i))] = ReadDynamic(in.MemberAt(i));
      return Value(std::move(o));
    }
  }
  return Value();
}

// Depth-first, in element and member order, returns the first Double input that is infinite or
// NaN; Int64 and Uint64 inputs are never checked.
std::optional<Input> FindNumberOutOfRange(const Input& in) {
  switch (in.kind()) {
    case Kind::Double:
      if (!std::isfinite(in.GetDouble())) return in;
      return std::nullopt;
    case Kind::Array:
      for (std::size_t i = 0; i < in.ArraySize(); ++i) {
        if (auto bad = FindNumberOutOfRange(in.ArrayAt(i))) return bad;
      }
      return std::nullopt;
    case Kind::Object:
      for (std::size_t i = 0; i < in.MemberCount(); ++i) {
        if (auto bad = FindNumberOutOfRange(in.MemberAt(i))) return bad;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace json
