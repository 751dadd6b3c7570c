/*
 * The JSON record a connector returns to describe itself: name, version, data source types,
 * status, and the fields it needs to connect and to query. JsonFields pairs each member with its
 * wire key so the json library can read and write the record.
 */
#pragma once
// The connector's descriptor, answered on GET /api/v1/info.
#include <string>
#include <vector>

#include "tools/json/record.hpp"
#include "tools/types/field_info.hpp"

namespace plugin_client {

struct InfoResponse {
  std::string plugin_name;
  types::List<types::DatasourceType> datasource_types;
  std::string version;
  types::List<std::string> type;  // PluginType values
  std::string source_type;
  types::SourceType cache_type;
  // Because of these defaults, a default-constructed record carries a false status and the Fields
  // query view until an answer fills them.
  types::PluginStatus status = false;
  types::List<types::FieldInfo> connect_fields;
  types::List<types::AdditionalFieldInfo> additional_connect_fields;
  types::PluginQueryView query_view = types::PluginQueryView::Fields;
  types::List<types::FieldInfo> query_fields;

  static constexpr std::string_view kJsonName = "InfoResponse";
  // Members are listed in declaration order, and each wire key equals its member's name.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("plugin_name", &InfoResponse::plugin_name),
                        json::Field("datasource_types", &InfoResponse::datasource_types),
                        json::Field("version", &InfoResponse::version), json::Field("type", &InfoResponse::type),
                        json::Field("source_type", &InfoResponse::source_type),
                        json::Field("cache_type", &InfoResponse::cache_type),
                        json::Field("status", &InfoResponse::status),
                        json::Field("connect_fields", &InfoResponse::connect_fields),
                        json::Field("additional_connect_fields", &InfoResponse::additional_connect_fields),
                        json::Field("query_view", &InfoResponse::query_view),
                        json::Field("query_fields", &InfoResponse::query_fields));
  }
};

}  // namespace plugin_client
