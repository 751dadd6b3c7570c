/*
 * Column discovery takes the connection and query form values. It answers with the result's
 * columns and, optionally, the unit in which load progress is counted.
 */
#pragma once
// Records of column discovery.
#include <optional>

#include "tools/json/record.hpp"
#include "tools/plugin-protocol/column_info.hpp"
#include "tools/plugin-protocol/field_info.hpp"
#include "tools/plugin-protocol/field_value.hpp"

namespace plugin_protocol {

struct GetColumnsRequest {
  FieldValues connect_fields;
  FieldValues query_fields;
  static constexpr std::string_view kJsonName = "GetColumnsRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &GetColumnsRequest::connect_fields),
                        json::Field("query_fields", &GetColumnsRequest::query_fields));
  }
};

struct GetColumnsResponse {
  List<ColumnInfo> columns;  // null when no column remains
  // Bytes or Rows; empty when the response names neither.
  std::optional<ProgressType> progress_type;
  static constexpr std::string_view kJsonName = "GetColumnsResponse";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("columns", &GetColumnsResponse::columns),
                        json::Field("progress_type", &GetColumnsResponse::progress_type));
  }
};

}  // namespace plugin_protocol
