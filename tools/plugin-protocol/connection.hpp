/*
 * Both the connection check and the DSN lookup send only the connection form values. The DSN
 * answer carries one string under the capitalised key "DSN".
 */
#pragma once
// Records of the connection check and DSN routes.
#include <string>

#include "tools/json/record.hpp"
#include "tools/plugin-protocol/field_value.hpp"

namespace plugin_protocol {

// Carries no query fields, since checking a connection needs only the connection form.
struct ConnectRequest {
  FieldValues connect_fields;
  static constexpr std::string_view kJsonName = "ConnectRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &ConnectRequest::connect_fields));
  }
};

struct GetDSNRequest {
  FieldValues connect_fields;
  static constexpr std::string_view kJsonName = "GetDSNRequest";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &GetDSNRequest::connect_fields));
  }
};

struct GetDSNResponse {
  std::string DSN;
  static constexpr std::string_view kJsonName = "GetDSNResponse";
  static constexpr auto JsonFields() { return json::Fields(json::Field("DSN", &GetDSNResponse::DSN)); }
};

}  // namespace plugin_protocol
