/*
 * A load request names the connection, the query, the columns to fetch and a chunk size. The
 * answer is a stream of chunks. Each chunk carries rows as a DataType, together with progress, a
 * total, a completion flag and error text.
 */
#pragma once
// Records of the streaming load.
#include <cstdint>
#include <string>

#include "tools/json/record.hpp"
#include "tools/plugin-protocol/column_info.hpp"
#include "tools/plugin-protocol/data_type.hpp"
#include "tools/plugin-protocol/field_info.hpp"
#include "tools/plugin-protocol/field_value.hpp"

namespace plugin_protocol {

struct LoadDataRequest {
  FieldValues connect_fields;
  FieldValues query_fields;
  List<ColumnInfo> columns;
  std::int64_t limit = 0;  // rows per chunk
  static constexpr std::string_view kJsonName = "LoadDataRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &LoadDataRequest::connect_fields),
                        json::Field("query_fields", &LoadDataRequest::query_fields),
                        json::Field("columns", &LoadDataRequest::columns),
                        json::Field("limit", &LoadDataRequest::limit));
  }
};

struct DataChunk {
  // Written through the DataType codec, so rows may be handed over pre-encoded, and absent rows
  // are written as null.
  DataType data;
  std::int64_t progress = 0;
  std::int64_t total = 0;
  bool complete = false;
  // Error text rather than a status, empty by default.
  std::string error;
  static constexpr std::string_view kJsonName = "DataChunk";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("data", &DataChunk::data), json::Field("progress", &DataChunk::progress),
                        json::Field("total", &DataChunk::total), json::Field("complete", &DataChunk::complete),
                        json::Field("error", &DataChunk::error));
  }
};

}  // namespace plugin_protocol
