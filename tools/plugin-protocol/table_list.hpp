/*
 * Declares the JSON records for listing tables. The request carries connection fields, a search
 * text and paging. The response lists tables, each with its columns and their base type, plus a
 * total.
 */
#pragma once
// Records of the table list.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/json/record.hpp"
#include "tools/plugin-protocol/column_type.hpp"
#include "tools/plugin-protocol/field_value.hpp"

namespace plugin_protocol {

struct TableListRequest {
  FieldValues connect_fields;
  std::string search;
  // Offset comes before limit in the keys, the reverse of the order in GetRowsRequest.
  std::int64_t offset = 0;
  std::int64_t limit = 0;
  static constexpr std::string_view kJsonName = "TableListRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &TableListRequest::connect_fields),
                        json::Field("search", &TableListRequest::search),
                        json::Field("offset", &TableListRequest::offset),
                        json::Field("limit", &TableListRequest::limit));
  }
};

struct TableListResponseTableColumn {
  std::string name;
  std::string type;
  // Stays String unless the lister sets another base type.
  ColumnType base_type = ColumnType::String;
  static constexpr std::string_view kJsonName = "TableListResponseTableColumn";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &TableListResponseTableColumn::name),
                        json::Field("type", &TableListResponseTableColumn::type),
                        json::Field("base_type", &TableListResponseTableColumn::base_type));
  }
};

struct TableListResponseTable {
  std::string name;
  std::string scheme;  // the database
  // A plain vector, so a table without columns writes [] rather than null.
  std::vector<TableListResponseTableColumn> columns;
  static constexpr std::string_view kJsonName = "TableListResponseTable";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &TableListResponseTable::name),
                        json::Field("scheme", &TableListResponseTable::scheme),
                        json::Field("columns", &TableListResponseTable::columns));
  }
};

// The members Table and Count are written under the keys rows and total.
struct TableListResponse {
  std::vector<TableListResponseTable> Table;  // always a list, [] when empty
  std::int64_t Count = 0;
  static constexpr std::string_view kJsonName = "TableListResponse";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("rows", &TableListResponse::Table),
                        json::Field("total", &TableListResponse::Count));
  }
};

}  // namespace plugin_protocol
