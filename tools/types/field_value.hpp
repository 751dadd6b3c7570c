#pragma once
// Connection and query fields as the platform sends them with every request.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace types {

struct FieldValue {
  std::string name;
  std::string value;
  // Several values of one field; absent (null) unless the platform sends it.
  std::optional<std::vector<std::string>> multi_value;
};

using FieldValues = std::optional<std::vector<FieldValue>>;

// The value of the first field named exactly `name` (case-sensitive); empty when there is none.
std::string FieldByName(const FieldValues& fields, std::string_view name);

}  // namespace types
