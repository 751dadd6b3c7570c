/*
 * One record lists everything the platform needs to show the connector. It holds the name and
 * version, the data source kinds, the roles and cache driver kind, and the status. It also holds
 * the connection and query forms and the view that lays out the query form.
 */
#pragma once
// The connector's descriptor, answered on GET /api/v1/info.
#include <string>
#include <vector>

#include "tools/json/record.hpp"
#include "tools/plugin-protocol/field_info.hpp"

namespace plugin_protocol {

struct InfoResponse {
  std::string plugin_name;
  List<DatasourceType> datasource_types;
  std::string version;
  List<std::string> type;  // PluginType values
  std::string source_type;
  SourceType cache_type;
  // PluginStatus is a plain bool, false unless set.
  PluginStatus status = false;
  List<FieldInfo> connect_fields;
  // Extra connection fields per data source kind, beside the common connect_fields.
  List<AdditionalFieldInfo> additional_connect_fields;
  // Defaults to the Fields view, written as 0 on the wire.
  PluginQueryView query_view = PluginQueryView::Fields;
  List<FieldInfo> query_fields;

  static constexpr std::string_view kJsonName = "InfoResponse";
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("plugin_name", &InfoResponse::plugin_name),
        json::Field("datasource_types", &InfoResponse::datasource_types),
        json::Field("version", &InfoResponse::version), json::Field("type", &InfoResponse::type),
        json::Field("source_type", &InfoResponse::source_type), json::Field("cache_type", &InfoResponse::cache_type),
        json::Field("status", &InfoResponse::status), json::Field("connect_fields", &InfoResponse::connect_fields),
        json::Field("additional_connect_fields", &InfoResponse::additional_connect_fields),
        json::Field("query_view", &InfoResponse::query_view), json::Field("query_fields", &InfoResponse::query_fields));
  }
};

}  // namespace plugin_protocol
