/*
 * Declares the JSON records of the row preview request and response; each JsonFields lists the
 * keys in the order they are written.
 */
#pragma once
// Records of the row preview.
#include <cstdint>
#include <string>

#include "tools/json/record.hpp"
#include "tools/plugin-protocol/data_type.hpp"
#include "tools/plugin-protocol/field_info.hpp"
#include "tools/plugin-protocol/field_value.hpp"

namespace plugin_protocol {

// Connection and query field values, plus paging and sorting of the preview rows.
struct GetRowsRequest {
  FieldValues connect_fields;
  FieldValues query_fields;
  // A null in the input leaves the previous value in place, and a fraction or a quoted number is
  // refused.
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  std::string order_by;
  SortOrder sort_order{};
  static constexpr std::string_view kJsonName = "GetRowsRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &GetRowsRequest::connect_fields),
                        json::Field("query_fields", &GetRowsRequest::query_fields),
                        json::Field("limit", &GetRowsRequest::limit), json::Field("offset", &GetRowsRequest::offset),
                        json::Field("order_by", &GetRowsRequest::order_by),
                        json::Field("sort_order", &GetRowsRequest::sort_order));
  }
};

struct GetRowsResponse {
  // A DataType, which holds either row objects or encoded text fragments that are written as they
  // stand.
  DataType rows;
  std::int64_t total = 0;
  static constexpr std::string_view kJsonName = "GetRowsResponse";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("rows", &GetRowsResponse::rows), json::Field("total", &GetRowsResponse::total));
  }
};

}  // namespace plugin_protocol
