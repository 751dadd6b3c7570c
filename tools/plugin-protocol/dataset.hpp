/*
 * Records for listing datasets and for reading one dataset's table. A list answer pairs dataset
 * entries with a total. A table answer pairs labelled columns, free-form row objects and a total.
 */
#pragma once
// Records of the dataset routes (a connector that serves datasets; this one answers 501).
#include <cstdint>
#include <string>

#include "tools/json/record.hpp"
#include "tools/json/value.hpp"
#include "tools/plugin-protocol/field_info.hpp"
#include "tools/plugin-protocol/field_value.hpp"

namespace plugin_protocol {

// The one request whose keys are camel case.
struct DatasetListRequest {
  FieldValues connectFields;
  FieldValues queryFields;
  static constexpr std::string_view kJsonName = "DatasetListRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connectFields", &DatasetListRequest::connectFields),
                        json::Field("queryFields", &DatasetListRequest::queryFields));
  }
};

struct DatasetListResponse {
  // Like every List, null when left unset and [] when set to an empty list.
  List<ResultDatasetList> rows;
  std::int64_t total = 0;
  static constexpr std::string_view kJsonName = "DatasetListResponse";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("rows", &DatasetListResponse::rows),
                        json::Field("total", &DatasetListResponse::total));
  }
};

// Unlike the list request, these keys are snake case: connect_fields and query_fields.
struct DatasetTableRequest {
  FieldValues connect_fields;
  FieldValues query_fields;
  static constexpr std::string_view kJsonName = "DatasetTableRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &DatasetTableRequest::connect_fields),
                        json::Field("query_fields", &DatasetTableRequest::query_fields));
  }
};

// A table column: its key and its labels, each a LabelLanguage pair of region and text.
struct TableColumn {
  std::string key;
  List<LabelLanguage> labels;
  static constexpr std::string_view kJsonName = "TableColumn";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("key", &TableColumn::key), json::Field("labels", &TableColumn::labels));
  }
};

struct DatasetTableResponse {
  List<TableColumn> columns;
  // Rows are json::Object values with no fixed fields.
  List<json::Object> rows;
  std::int64_t total = 0;
  static constexpr std::string_view kJsonName = "DatasetTableResponse";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("columns", &DatasetTableResponse::columns),
                        json::Field("rows", &DatasetTableResponse::rows),
                        json::Field("total", &DatasetTableResponse::total));
  }
};

}  // namespace plugin_protocol
