#pragma once
// Declarative JSON records. A struct lists its fields once, in output order:
//
//   struct FieldValue {
//     std::string name;
//     std::string value;
//     std::optional<std::vector<std::string>> multi_value;  // nullopt is written as null
//     static constexpr std::string_view kJsonName = "FieldValue";  // optional, for error texts
//     static constexpr auto JsonFields() {
//       return json::Fields(json::Field("name", &FieldValue::name),
//                           json::Field("value", &FieldValue::value),
//                           json::Field("multi_value", &FieldValue::multi_value));
//     }
//   };
//
// The same list drives writing (every field, in declaration order, unless marked OmitEmpty)
// and reading with the protocol's input rules: keys match fields regardless of letter case,
// an exact match winning; unknown keys are ignored; null leaves a plain field untouched and
// resets optional fields, lists and maps; a value of the wrong JSON type is an error whose
// text names the field and the expected type. Field specs also carry the validation rules
// (`binding`), transformations (`mod`) and path-parameter names (`uri`) that the validation
// and binding services read.
//
// Supported member types: bool, integers, enums (as their integer), float, double,
// std::string, std::optional<T>, std::vector<T>, std::map<std::string, T>, json::Value,
// json::RawMessage and other records. Other types specialise json::Codec<T>.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tools/ascii/ascii.hpp"
#include "tools/json/input.hpp"
#include "tools/json/value.hpp"
#include "tools/json/writer.hpp"
#include "tools/runtime/error.hpp"

namespace json {

// JSON text kept as it came in (or is to go out); absent when the field was not sent.
struct RawMessage {
  std::optional<std::string> text;
  friend bool operator==(const RawMessage&, const RawMessage&) = default;
};

template <class T, class M>
struct FieldSpec {
  using Owner = T;
  using Member = M;

  std::string_view key;  // JSON key; "-" keeps the field out of JSON
  M T::*member;
  std::string_view name;  // declared field name: validation paths, cross-field rules
  std::string_view binding{};
  std::string_view mod{};
  std::string_view uri{};
  std::string_view form{};
  bool omit_empty = false;
  bool embedded = false;

  constexpr FieldSpec Name(std::string_view v) const {
    auto c = *this;
    c.name = v;
    return c;
  }
  constexpr FieldSpec Binding(std::string_view v) const {
    auto c = *this;
    c.binding = v;
    return c;
  }
  constexpr FieldSpec Mod(std::string_view v) const {
    auto c = *this;
    c.mod = v;
    return c;
  }
  constexpr FieldSpec Uri(std::string_view v) const {
    auto c = *this;
    c.uri = v;
    return c;
  }
  constexpr FieldSpec Form(std::string_view v) const {
    auto c = *this;
    c.form = v;
    return c;
  }
  constexpr FieldSpec OmitEmpty() const {
    auto c = *this;
    c.omit_empty = true;
    return c;
  }
};

template <class T>
concept Record = requires {
  T::JsonFields();
};

template <class T, class M>
constexpr FieldSpec<T, M> Field(std::string_view key, M T::*member) {
  return FieldSpec<T, M>{.key = key, .member = member, .name = key};
}

// A record whose fields read and write as if they were declared in the owner (an embedded
// struct); validation paths still name it by `name`.
template <class T, Record M>
constexpr FieldSpec<T, M> Embedded(std::string_view name, M T::*member) {
  return FieldSpec<T, M>{.key = "", .member = member, .name = name, .embedded = true};
}

template <class... F>
constexpr std::tuple<F...> Fields(F... f) {
  return std::tuple<F...>{f...};
}

template <Record T>
constexpr std::string_view RecordName() {
  if constexpr (requires { T::kJsonName; }) {
    return T::kJsonName;
  } else {
    return "record";
  }
}

// Where reading is, for error texts ("GetColumnsRequest.connect_fields").
struct ReadState {
  std::string_view record;
  std::string path;
};

rt::Error UnmarshalTypeError(const Input& in, const std::string& type, const ReadState& st);
Value ReadDynamic(const Input& in);
// The first number in `in` (itself or any member, depth first) that lies beyond the double
// range, such as 1e400, which the parser reads as an infinity; nullopt when there is none.
std::optional<Input> FindNumberOutOfRange(const Input& in);

template <class T>
struct Codec;

template <class T>
void Write(Writer& w, const T& v) {
  Codec<T>::Write(w, v);
}

template <class T>
std::string Marshal(const T& v) {
  std::string out;
  Writer w(out);
  Codec<T>::Write(w, v);
  return out;
}

template <class T>
rt::Status Read(const Input& in, T& out) {
  ReadState st;
  return Codec<T>::Read(in, out, st);
}

// Parses the first JSON value of `body` and reads it into `out`.
template <class T>
rt::Status Unmarshal(std::string_view body, T& out) {
  auto doc = ParseFirstValue(body);
  if (!doc) return rt::Fail(doc.error());
  return Read(doc->Root(), out);
}

// Calls f(decl, member) for every field of `obj`, descending into embedded records, until f
// returns true; returns whether it did.
template <class Obj, class F>
bool VisitLeafFields(Obj& obj, F&& f);

namespace detail {
template <class Obj, class Decl, class F>
bool VisitLeaf(Obj& obj, const Decl& decl, F& f) {
  auto& m = obj.*(decl.member);
  if constexpr (Record<typename Decl::Member>) {
    if (decl.embedded) return VisitLeafFields(m, f);
  }
  return f(decl, m);
}
}  // namespace detail

template <class Obj, class F>
bool VisitLeafFields(Obj& obj, F&& f) {
  using T = std::remove_const_t<Obj>;
  return std::apply([&](const auto&... decl) { return (detail::VisitLeaf(obj, decl, f) || ...); }, T::JsonFields());
}

// Calls f(decl, member) for every declared field of `obj` without descending (embedded
// records are passed as themselves).
template <class Obj, class F>
void VisitFields(Obj& obj, F&& f) {
  using T = std::remove_const_t<Obj>;
  std::apply([&](const auto&... decl) { (f(decl, obj.*(decl.member)), ...); }, T::JsonFields());
}

// ---- codecs ----

template <>
struct Codec<bool> {
  static void Write(Writer& w, bool v) { w.Bool(v); }
  static rt::Status Read(const Input& in, bool& out, ReadState& st) {
    if (in.IsNull()) return {};
    if (in.kind() != Kind::Bool) return rt::Fail(UnmarshalTypeError(in, TypeName(), st));
    out = in.GetBool();
    return {};
  }
  static std::string TypeName() { return "bool"; }
  static bool IsEmpty(bool v) { return !v; }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Codec<T> {
  static void Write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.Int(v);
    } else {
      w.Uint(v);
    }
  }
  static rt::Status Read(const Input& in, T& out, ReadState& st) {
    if (in.IsNull()) return {};
    using L = std::numeric_limits<T>;
    if (in.kind() == Kind::Int64) {
      const std::int64_t v = in.GetInt64();
      if constexpr (std::is_signed_v<T>) {
        if (v >= L::min() && v <= L::max()) return out = static_cast<T>(v), rt::Status{};
      } else {
        if (v >= 0 && static_cast<std::uint64_t>(v) <= L::max()) return out = static_cast<T>(v), rt::Status{};
      }
    } else if (in.kind() == Kind::Uint64) {
      const std::uint64_t v = in.GetUint64();
      if (v <= static_cast<std::uint64_t>(L::max())) return out = static_cast<T>(v), rt::Status{};
    }
    return rt::Fail(UnmarshalTypeError(in, TypeName(), st));
  }
  static std::string TypeName() {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  }
  static bool IsEmpty(T v) { return v == 0; }
};

template <class T>
requires std::is_enum_v<T>
struct Codec<T> {
  using U = std::underlying_type_t<T>;
  static void Write(Writer& w, T v) { Codec<U>::Write(w, static_cast<U>(v)); }
  static rt::Status Read(const Input& in, T& out, ReadState& st) {
    U u = static_cast<U>(out);
    auto s = Codec<U>::Read(in, u, st);
    if (s) out = static_cast<T>(u);
    return s;
  }
  static std::string TypeName() { return Codec<U>::TypeName(); }
  static bool IsEmpty(T v) { return static_cast<U>(v) == 0; }
};

template <class T>
requires std::is_floating_point_v<T>
struct Codec<T> {
  static void Write(Writer& w, T v) {
    if constexpr (std::is_same_v<T, float>) {
      w.Float(v);
    } else {
      w.Double(static_cast<double>(v));
    }
  }
  static rt::Status Read(const Input& in, T& out, ReadState& st) {
    if (in.IsNull()) return {};
    if (!in.IsNumber()) return rt::Fail(UnmarshalTypeError(in, TypeName(), st));
    const double d = in.GetDouble();
    if (!std::isfinite(d)) return rt::Fail(UnmarshalTypeError(in, TypeName(), st));
    if constexpr (std::is_same_v<T, float>) {
      if (d > std::numeric_limits<float>::max() || d < -std::numeric_limits<float>::max()) {
        return rt::Fail(UnmarshalTypeError(in, TypeName(), st));
      }
    }
    out = static_cast<T>(d);
    return {};
  }
  static std::string TypeName() { return sizeof(T) == 4 ? "float32" : "float64"; }
  static bool IsEmpty(T v) { return v == 0; }
};

template <>
struct Codec<std::string> {
  static void Write(Writer& w, const std::string& v) { w.String(v); }
  static rt::Status Read(const Input& in, std::string& out, ReadState& st) {
    if (in.IsNull()) return {};
    if (in.kind() != Kind::String) return rt::Fail(UnmarshalTypeError(in, TypeName(), st));
    out.assign(in.GetString());
    return {};
  }
  static std::string TypeName() { return "string"; }
  static bool IsEmpty(const std::string& v) { return v.empty(); }
};

template <>
struct Codec<Value> {
  static void Write(Writer& w, const Value& v) { WriteValue(w, v); }
  static rt::Status Read(const Input& in, Value& out, ReadState& st) {
    // A dynamic number is a double, so a number beyond its range cannot be held.
    if (const auto bad = FindNumberOutOfRange(in)) return rt::Fail(UnmarshalTypeError(*bad, "float64", st));
    out = ReadDynamic(in);
    return {};
  }
  static std::string TypeName() { return "interface {}"; }
  static bool IsEmpty(const Value& v) { return v.IsNull(); }
};

template <>
struct Codec<RawMessage> {
  static void Write(Writer& w, const RawMessage& v) {
    if (v.text && !v.text->empty()) {
      w.Raw(*v.text);
    } else {
      w.Null();
    }
  }
  static rt::Status Read(const Input& in, RawMessage& out, ReadState&) {
    out.text = in.Serialize();
    return {};
  }
  static std::string TypeName() { return "json.RawMessage"; }
  static bool IsEmpty(const RawMessage& v) { return !v.text || v.text->empty(); }
};

template <class U>
struct Codec<std::optional<U>> {
  static void Write(Writer& w, const std::optional<U>& v) {
    if (v) {
      Codec<U>::Write(w, *v);
    } else {
      w.Null();
    }
  }
  static rt::Status Read(const Input& in, std::optional<U>& out, ReadState& st) {
    if (in.IsNull()) {
      out.reset();
      return {};
    }
    if (!out) out.emplace();
    return Codec<U>::Read(in, *out, st);
  }
  static std::string TypeName() { return Codec<U>::TypeName(); }
  static bool IsEmpty(const std::optional<U>& v) { return !v.has_value(); }
};

template <class U, class A>
struct Codec<std::vector<U, A>> {
  static void Write(Writer& w, const std::vector<U, A>& v) {
    w.BeginArray();
    for (const auto& e : v) Codec<U>::Write(w, e);
    w.EndArray();
  }
  static rt::Status Read(const Input& in, std::vector<U, A>& out, ReadState& st) {
    if (in.IsNull()) {
      out.clear();
      return {};
    }
    if (in.kind() != Kind::Array) return rt::Fail(UnmarshalTypeError(in, TypeName(), st));
    const std::size_t n = in.ArraySize();
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (auto s = Codec<U>::Read(in.ArrayAt(i), out[i], st); !s) return s;
    }
    return {};
  }
  static std::string TypeName() { return "[]" + Codec<U>::TypeName(); }
  static bool IsEmpty(const std::vector<U, A>& v) { return v.empty(); }
};

template <class U, class C, class A>
struct Codec<std::map<std::string, U, C, A>> {
  using M = std::map<std::string, U, C, A>;
  static void Write(Writer& w, const M& v) {
    w.BeginObject();
    for (const auto& [k, e] : v) {
      w.Key(k);
      Codec<U>::Write(w, e);
    }
    w.EndObject();
  }
  static rt::Status Read(const Input& in, M& out, ReadState& st) {
    if (in.IsNull()) {
      out.clear();
      return {};
    }
    if (in.kind() != Kind::Object) return rt::Fail(UnmarshalTypeError(in, TypeName(), st));
    for (std::size_t i = 0, n = in.MemberCount(); i < n; ++i) {
      U elem{};
      if (auto s = Codec<U>::Read(in.MemberAt(i), elem, st); !s) return s;
      out[std::string(in.KeyAt(i))] = std::move(elem);
    }
    return {};
  }
  static std::string TypeName() { return "map[string]" + Codec<U>::TypeName(); }
  static bool IsEmpty(const M& v) { return v.empty(); }
};

template <Record T>
struct Codec<T> {
  static void Write(Writer& w, const T& v) {
    w.BeginObject();
    VisitLeafFields(v, [&w](const auto& decl, const auto& m) {
      using M = std::remove_cvref_t<decltype(m)>;
      if (decl.key == "-") return false;
      if (decl.omit_empty && Codec<M>::IsEmpty(m)) return false;
      w.Key(decl.key);
      Codec<M>::Write(w, m);
      return false;
    });
    w.EndObject();
  }

  static rt::Status Read(const Input& in, T& out, ReadState& st) {
    if (in.IsNull()) return {};
    if (st.record.empty()) st.record = RecordName<T>();
    if (in.kind() != Kind::Object) return rt::Fail(UnmarshalTypeError(in, TypeName(), st));
    for (std::size_t i = 0, n = in.MemberCount(); i < n; ++i) {
      const std::string_view key = in.KeyAt(i);
      rt::Status status;
      auto read_into = [&](const auto& decl, auto& m) {
        using M = std::remove_cvref_t<decltype(m)>;
        const std::size_t mark = st.path.size();
        if (!st.path.empty()) st.path += '.';
        st.path += decl.key;
        status = Codec<M>::Read(in.MemberAt(i), m, st);
        st.path.resize(mark);
        return true;
      };
      const bool exact = VisitLeafFields(
          out, [&](const auto& decl, auto& m) { return decl.key != "-" && decl.key == key && read_into(decl, m); });
      if (!exact) {
        VisitLeafFields(out, [&](const auto& decl, auto& m) {
          return decl.key != "-" && ascii::EqualsIgnoreCase(decl.key, key) && read_into(decl, m);
        });
      }
      if (!status) return status;
    }
    return {};
  }
  static std::string TypeName() { return std::string(RecordName<T>()); }
  static bool IsEmpty(const T&) { return false; }
};

}  // namespace json
