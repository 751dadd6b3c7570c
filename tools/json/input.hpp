#pragma once
// Parsed JSON input, read through a small view so that record binding templates need no
// Boost.JSON headers. Only the first JSON value of a body is read; anything after it is ignored,
// as a streaming decoder would leave it unread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/runtime/error.hpp"

namespace json {

enum class Kind { Null, Bool, Int64, Uint64, Double, String, Array, Object };

// A non-owning view of one parsed value; valid while its Document lives.
class Input {
 public:
  Kind kind() const;
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsNumber() const;
  // The JSON type as error texts name it: "null", "bool", "number", "string", "array", "object".
  std::string_view TypeName() const;
  // Text of a number as it would be written back (for error texts); "out of the float64 range"
  // for one beyond the double range.
  std::string NumberText() const;

  bool GetBool() const;
  std::int64_t GetInt64() const;
  std::uint64_t GetUint64() const;
  double GetDouble() const;  // any number kind, converted
  std::string_view GetString() const;

  std::size_t ArraySize() const;
  Input ArrayAt(std::size_t i) const;

  // Members in document order. A key repeated with the same spelling appears once, with its
  // last value.
  std::size_t MemberCount() const;
  std::string_view KeyAt(std::size_t i) const;
  Input MemberAt(std::size_t i) const;

  // The value as compact JSON text.
  std::string Serialize() const;

 private:
  friend class Document;
  explicit Input(const void* v) : v_(v) {}
  const void* v_;
};

class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  Input Root() const;

 private:
  friend rt::Result<Document> ParseFirstValue(std::string_view body);
  friend class ValueStream;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parses the first JSON value of `body`. Errors read as a streaming decoder reports them:
// "EOF" for a body without any value, "unexpected EOF" for one that ends inside a value, and
// "invalid character ..." for malformed text.
rt::Result<Document> ParseFirstValue(std::string_view body);

// A body of JSON values one after another ("[1] [2]\n[3]"), read one value at a time, as a
// streaming decoder reads them; white space of any kind may separate the values. `body` must
// outlive the stream.
class ValueStream {
 public:
  explicit ValueStream(std::string_view body) : body_(body) {}
  // The next value; nullopt once nothing but white space is left. A malformed value is an
  // error as ParseFirstValue reports it (offsets count from the start of the body), and the
  // stream cannot go past it.
  rt::Result<std::optional<Document>> Next();

 private:
  std::string_view body_;
  std::size_t pos_ = 0;
};

}  // namespace json
