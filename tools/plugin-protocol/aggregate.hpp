/*
 * Bodies of the aggregate fetch and count routes, each naming its JSON type and listing its keys
 * for the json record codec. Both requests carry the same connection fields and rule group. The
 * fetch answer returns rows as free-form JSON objects, and the count answer returns only a total.
 */
#pragma once
// Records of the aggregate routes.
#include <cstdint>

#include "tools/json/record.hpp"
#include "tools/json/value.hpp"
#include "tools/plugin-protocol/field_info.hpp"
#include "tools/plugin-protocol/field_value.hpp"
#include "tools/plugin-protocol/rule.hpp"

namespace plugin_protocol {

struct GetAggregateRequest {
  FieldValues connect_fields;
  // As a List, an absent rule group is written as null and an empty one as [], so the two stay
  // distinct on the wire.
  List<Rule> rule_group;
  static constexpr std::string_view kJsonName = "GetAggregateRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &GetAggregateRequest::connect_fields),
                        json::Field("rule_group", &GetAggregateRequest::rule_group));
  }
};

struct GetAggregateResponse {
  List<json::Object> rows;
  static constexpr std::string_view kJsonName = "GetAggregateResponse";
  static constexpr auto JsonFields() { return json::Fields(json::Field("rows", &GetAggregateResponse::rows)); }
};

struct CountAggregateRequest {
  FieldValues connect_fields;
  List<Rule> rule_group;
  static constexpr std::string_view kJsonName = "CountAggregateRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &CountAggregateRequest::connect_fields),
                        json::Field("rule_group", &CountAggregateRequest::rule_group));
  }
};

struct CountAggregateResponse {
  // Starts at zero, so a response built without setting it reports a total of 0.
  std::int64_t total = 0;
  static constexpr std::string_view kJsonName = "CountAggregateResponse";
  static constexpr auto JsonFields() { return json::Fields(json::Field("total", &CountAggregateResponse::total)); }
};

}  // namespace plugin_protocol
