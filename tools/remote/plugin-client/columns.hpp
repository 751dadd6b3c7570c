/*
 * JSON request and response records used to ask a connector which columns a query yields. Each
 * record names itself in kJsonName and pairs wire keys with member pointers in JsonFields, which
 * the json library uses to marshal and unmarshal it.
 */
#pragma once
// Records of column discovery.
#include <optional>

#include "tools/json/record.hpp"
#include "tools/types/column_info.hpp"
#include "tools/types/field_info.hpp"
#include "tools/types/field_value.hpp"

namespace plugin_client {

struct GetColumnsRequest {
  types::FieldValues connect_fields;
  types::FieldValues query_fields;
  static constexpr std::string_view kJsonName = "GetColumnsRequest";
  // Each wire key is the member's own name.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &GetColumnsRequest::connect_fields),
                        json::Field("query_fields", &GetColumnsRequest::query_fields));
  }
};

struct GetColumnsResponse {
  types::List<types::ColumnInfo> columns;  // null when no column remains
  std::optional<types::ProgressType> progress_type;
  static constexpr std::string_view kJsonName = "GetColumnsResponse";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("columns", &GetColumnsResponse::columns),
                        json::Field("progress_type", &GetColumnsResponse::progress_type));
  }
};

}  // namespace plugin_client
