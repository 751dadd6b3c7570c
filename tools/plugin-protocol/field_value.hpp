#pragma once
// Connection and query fields as the platform sends them with every request.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/json/record.hpp"

namespace plugin_protocol {

struct FieldValue {
  std::string name;
  std::string value;
  // Several values of one field; absent (null) unless the platform sends it.
  std::optional<std::vector<std::string>> multi_value;

  static constexpr std::string_view kJsonName = "FieldValue";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &FieldValue::name), json::Field("value", &FieldValue::value),
                        json::Field("multi_value", &FieldValue::multi_value));
  }
};

using FieldValues = std::optional<std::vector<FieldValue>>;

// The value of the first field named exactly `name` (case-sensitive); empty when there is none.
std::string FieldByName(const FieldValues& fields, std::string_view name);

}  // namespace plugin_protocol
