/*
 * Declares the JSON records the export routes use: the column list that opens an export body, the
 * path parameters of the archive routes, and the create-archive answer. Each record names its JSON
 * fields through JsonFields. ToColumnInfo turns the body's column records into the use case's
 * column records.
 */
#pragma once
// The records of the export routes: the column list of a body, path parameters, answers.
#include <string>
#include <vector>

#include "internal/plugin-use-case/exporter.hpp"
#include "tools/json/record.hpp"

namespace api::http::export_api {

struct ColumnsInfo {
  std::string Names;
  std::string Types;
  static constexpr std::string_view kJsonName = "ColumnsInfo";
  // The body uses name and column_type, for example {"name":"id","column_type":"Int64"}.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &ColumnsInfo::Names).Name("Names"),
                        json::Field("column_type", &ColumnsInfo::Types).Name("Types"));
  }
};

std::vector<plugin_use_case::ColumnInfo> ToColumnInfo(const std::vector<ColumnsInfo>& columns);

struct ArchiveIDUri {
  std::string ID;
  static constexpr std::string_view kJsonName = "ArchiveIDUri";
  static constexpr auto JsonFields() {
    // Bound from the :id path segment by BindUri. A binding failure is answered as an error before
    // the use case is called.
    return json::Fields(json::Field("id", &ArchiveIDUri::ID).Name("ID").Uri("id").Binding("required,gt=0"));
  }
};

struct ExportToArchiveURI {
  ArchiveIDUri Archive;
  std::string NewPageName;
  static constexpr std::string_view kJsonName = "ExportToArchiveURI";
  static constexpr auto JsonFields() {
    // Embedded, so the archive id binds from :id next to page_name.
    return json::Fields(json::Embedded("ArchiveIDUri", &ExportToArchiveURI::Archive),
                        json::Field("page_name", &ExportToArchiveURI::NewPageName)
                            .Name("NewPageName")
                            .Uri("page_name")
                            .Binding("required,gt=0"));
  }
};

// The lowercase field gives answers such as {"id":"a1"}.
struct CreateArchiveResponse {
  std::string id;
  static constexpr std::string_view kJsonName = "CreateArchiveResponse";
  static constexpr auto JsonFields() { return json::Fields(json::Field("id", &CreateArchiveResponse::id)); }
};

}  // namespace api::http::export_api
