#pragma once
// The key tree every configuration file format is read into: scalars, arrays and objects.
// Objects keep their entries in file order and may hold the same key twice (or in another
// case); lookups treat keys without regard to case and let the last entry win.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace config_loader {

struct Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

struct Value {
  using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;
  Data data;

  Value() = default;
  template <class T>
  Value(T v) : data(std::move(v)) {}  // NOLINT: implicit on purpose, the tree is built from literals

  bool IsNull() const { return std::holds_alternative<std::monostate>(data); }
  const Object* AsObject() const { return std::get_if<Object>(&data); }
  Object* AsObject() { return std::get_if<Object>(&data); }
};

// Finds the value at `key_path` ("http.port"). Each step matches object keys without regard to
// case, and a key may itself hold dots ("http.port" = 6052 in a flat file), so both nested and
// flat spellings are found; the longest matching key is tried first and the last entry wins.
// Null values count as absent.
const Value* Find(const Object& root, std::string_view key_path);

}  // namespace config_loader
