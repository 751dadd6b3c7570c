#pragma once
// A field's value as validation rules and transformations see it: its kind, its text or
// number, its length and whether it is the zero value. Built by MakeProbe from any member type
// that json records support, so the rules themselves are ordinary non-template code.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tools/json/record.hpp"

namespace validation_service {

struct Probe {
  enum class Kind { String, Int, Uint, Float, Bool, Nil, Sized, Record, Raw, Dynamic };
  Kind kind = Kind::Nil;
  std::string_view text;  // String, Raw (when present)
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  bool b = false;
  std::size_t len = 0;  // characters of a String, elements of a Sized
  bool zero = true;
  bool reference = false;  // an optional or raw value, which can be absent (nil)

  bool IsNil() const { return kind == Kind::Nil; }
  // The value as text, for comparisons with rule parameters; empty for kinds without one.
  std::string TextForm() const;
};

std::size_t RuneCount(std::string_view s);

template <class M>
Probe MakeProbe(const M& m) {
  Probe p;
  if constexpr (std::is_same_v<M, std::string>) {
    p.kind = Probe::Kind::String;
    p.text = m;
    p.len = RuneCount(m);
    p.zero = m.empty();
  } else if constexpr (std::is_same_v<M, bool>) {
    p.kind = Probe::Kind::Bool;
    p.b = m;
    p.zero = !m;
  } else if constexpr (std::is_enum_v<M>) {
    return MakeProbe(static_cast<std::underlying_type_t<M>>(m));
  } else if constexpr (std::is_integral_v<M> && std::is_signed_v<M>) {
    p.kind = Probe::Kind::Int;
    p.i = m;
    p.zero = m == 0;
  } else if constexpr (std::is_integral_v<M>) {
    p.kind = Probe::Kind::Uint;
    p.u = m;
    p.zero = m == 0;
  } else if constexpr (std::is_floating_point_v<M>) {
    p.kind = Probe::Kind::Float;
    p.f = static_cast<double>(m);
    p.zero = m == 0;
  } else if constexpr (std::is_same_v<M, json::RawMessage>) {
    p.reference = true;
    if (!m.text) return p;
    p.kind = Probe::Kind::Raw;
    p.text = *m.text;
    p.len = m.text->size();
    p.zero = false;
  } else if constexpr (std::is_same_v<M, json::Value>) {
    p.reference = true;
    if (m.IsNull()) return p;
    p.kind = Probe::Kind::Dynamic;
    p.zero = false;
  } else if constexpr (json::Record<M>) {
    p.kind = Probe::Kind::Record;
    p.zero = false;
  } else if constexpr (requires {
                         typename M::value_type;
                         m.has_value();
                       }) {
    if (!m) {
      p.reference = true;
      return p;
    }
    p = MakeProbe(*m);
    p.reference = true;
    p.zero = false;
  } else if constexpr (requires {
                         m.size();
                         m.begin();
                       }) {
    p.kind = Probe::Kind::Sized;
    p.len = m.size();
    p.zero = m.empty();
  } else {
    static_assert(sizeof(M) == 0, "no validation view for this member type");
  }
  return p;
}

}  // namespace validation_service
