#pragma once
// A dynamic JSON value, for fields that hold "any JSON value" (filter values, row objects).
// Objects keep their keys sorted, as the platform's services write maps; numbers read from
// input are doubles, while values built in code may also hold exact 64-bit integers, or exact
// integers of any width as their decimal digits.
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value>;
// An integer too wide for 64 bits (Int128, UInt256), kept as its exact decimal digits and
// written as a JSON number; `digits` must be an integer's decimal text ("-170141183...").
struct Integer {
  std::string digits;
  friend bool operator==(const Integer&, const Integer&) = default;
};
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  using Storage =
      std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, Integer, std::string, Array, Object>;

  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>) Value(T i)
      : v_(static_cast<std::int64_t>(i)) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>) Value(T u)
      : v_(static_cast<std::uint64_t>(u)) {}
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(Integer i) : v_(std::move(i)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  bool IsNull() const { return std::holds_alternative<std::nullptr_t>(v_); }
  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(v_);
  }
  template <class T>
  const T* Get() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* Get() {
    return std::get_if<T>(&v_);
  }
  const Storage& Raw() const { return v_; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage v_;
};

class Writer;
// Writes the value; object keys come out in ascending byte order.
void WriteValue(Writer& w, const Value& v);
std::string ToJson(const Value& v);

}  // namespace json
