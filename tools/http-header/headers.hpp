#pragma once
// HTTP header fields as both sides of the wire hold them: the server's parsed requests and the
// clients' answers. It sits below the server and the clients so neither borrows the other's.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http_header {

// Header fields in arrival order; names compare case-insensitively (RFC 9110 5.1).
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of `name`, or empty when absent.
  std::string_view Get(std::string_view name) const;
  std::optional<std::string_view> Find(std::string_view name) const;
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name).has_value(); }

  void Add(std::string name, std::string value);
  // Replaces every field of that name with one field.
  void Set(std::string name, std::string value);
  void Del(std::string_view name);

  const std::vector<Field>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// ASCII case folding only, as field names are tokens.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace http_header
