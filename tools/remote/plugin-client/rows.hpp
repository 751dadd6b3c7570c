/*
 * JSON records of the row preview. The request carries connection and query field values together
 * with paging and sorting. The response carries a block of rows and a total count.
 */
#pragma once
// Records of the row preview.
#include <cstdint>
#include <string>

#include "tools/json/record.hpp"
#include "tools/types/data_type.hpp"
#include "tools/types/field_info.hpp"
#include "tools/types/field_value.hpp"

namespace plugin_client {

struct GetRowsRequest {
  types::FieldValues connect_fields;
  types::FieldValues query_fields;
  // limit and offset start at zero and sort_order is value-initialised, so a request built without
  // setting them sends those values.
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  std::string order_by;
  types::SortOrder sort_order{};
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
  types::DataType rows;
  std::int64_t total = 0;
  static constexpr std::string_view kJsonName = "GetRowsResponse";
  static constexpr auto JsonFields() {
    // Both members are serialised under keys equal to their names.
    return json::Fields(json::Field("rows", &GetRowsResponse::rows), json::Field("total", &GetRowsResponse::total));
  }
};

}  // namespace plugin_client
