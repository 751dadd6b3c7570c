#pragma once
// A small JSON writer that appends to a caller-owned std::string, for hot paths and for the
// protocol records. Output follows Go's encoding/json conventions, which the platform's other
// services share: strings are escaped with HTML-safe escapes ("<", ">", "&" become \u003c,
// \u003e, \u0026), U+2028/U+2029 become \u2028/\u2029, other control characters use the short
// forms \b \f \n \r \t or \u00XX, and invalid UTF-8 is replaced by \ufffd. Floats are written in
// the shortest form that reads back to the same value ('f' notation, exponent notation below
// 1e-6 and from 1e21 on); a NaN or infinity, which JSON cannot carry, is written as null.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// Low-level appenders; they never add separators.
void AppendString(std::string& out, std::string_view text);
void AppendInt(std::string& out, std::int64_t v);
void AppendUint(std::string& out, std::uint64_t v);
void AppendDouble(std::string& out, double v);
void AppendFloat(std::string& out, float v);  // shortest form of the 32-bit value

// The same forms written into a caller's buffer, for hot paths that size their output once
// per row instead of growing a string per value. Each returns the end of what it wrote; the
// buffer must have room for the stated maximum.
inline constexpr std::size_t kMaxNumberBytes = 40;  // any number below
constexpr std::size_t MaxStringBytes(std::size_t text_bytes) { return 6 * text_bytes + 2; }
char* WriteString(char* p, std::string_view text);
char* WriteInt(char* p, std::int64_t v);
char* WriteUint(char* p, std::uint64_t v);
char* WriteDouble(char* p, double v);
char* WriteFloat(char* p, float v);

// Structured writer: inserts commas and colons itself, so callers only say what comes next.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The next value written belongs to this key.
  void Key(std::string_view key);

  void String(std::string_view v);
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  void Double(double v);
  void Float(float v);
  void Bool(bool v);
  void Null();
  // Already-encoded JSON text, inserted as one value.
  void Raw(std::string_view json_text);

  std::string& Buffer() { return out_; }

 private:
  void BeforeValue();

  std::string& out_;
  // One entry per open container: true while no element has been written into it yet.
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace json
