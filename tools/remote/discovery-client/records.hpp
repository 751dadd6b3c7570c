/*
 * Declares a module's registration identity (Config) and the JSON records exchanged with the
 * discovery service. Each record lists its wire keys in JsonFields, pairing a key with a member
 * pointer for json::Fields; nested records and vectors of them go through their own JsonFields.
 * Request is the registration body, with its optional role model marked OmitEmpty. Response
 * carries the numeric uuid back. ResponseDiscovery and ResponseDiscoveryList describe modules as
 * the service reports them. RequestList has no JsonFields and is not a JSON record.
 */
#pragma once
// The identity a module registers with, and the records of the discovery protocol.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/json/record.hpp"

namespace remote::discovery_client {

// The kind of a module ("plugin_sql" for this connector).
using ModuleType = std::string;

// Passed to NewClient. The wrapper test sets only Name and DiscoveryAddress, pointing the latter
// at the fake discovery service, and leaves the rest empty.
struct Config {
  std::string FrontURL = {};
  std::string BackURL = {};
  std::string Name = {};
  std::string DisplayName = {};
  ModuleType Type = {};
  std::string DiscoveryAddress = {};
  std::string Version = {};
};

// A text in one language.
struct LabelLanguage {
  std::string Region = {};
  std::string Value = {};
  static constexpr std::string_view kJsonName = "LabelLanguage";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("region", &LabelLanguage::Region), json::Field("value", &LabelLanguage::Value));
  }
  // A defaulted comparison, member by member in declaration order: Region first, then Value.
  friend bool operator==(const LabelLanguage&, const LabelLanguage&) = default;
};

struct RoleModelRight {
  std::vector<LabelLanguage> Name = {};
  // A signed 64-bit integer, so the JSON "code" must be a whole number in that range.
  std::int64_t Code = 0;
  static constexpr std::string_view kJsonName = "RoleModelRight";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &RoleModelRight::Name), json::Field("code", &RoleModelRight::Code));
  }
  friend bool operator==(const RoleModelRight&, const RoleModelRight&) = default;
};

struct RoleModelGroup {
  std::vector<LabelLanguage> Name = {};
  std::vector<RoleModelRight> Rights = {};
  std::int64_t FullAccessRightCode = 0;
  static constexpr std::string_view kJsonName = "RoleModelGroup";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &RoleModelGroup::Name), json::Field("rights", &RoleModelGroup::Rights),
                        json::Field("full_access_right_code", &RoleModelGroup::FullAccessRightCode));
  }
  friend bool operator==(const RoleModelGroup&, const RoleModelGroup&) = default;
};

struct RoleModel {
  std::vector<LabelLanguage> Name = {};
  std::vector<RoleModelGroup> Groups = {};
  // The three default code lists are plain integer vectors; an absent list stays empty by default.
  std::vector<std::int64_t> DefaultAdministratorCodes = {};
  std::vector<std::int64_t> DefaultAnalyticCodes = {};
  std::vector<std::int64_t> DefaultUserCodes = {};
  bool ModuleAccess = false;
  static constexpr std::string_view kJsonName = "RoleModel";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &RoleModel::Name), json::Field("groups", &RoleModel::Groups),
                        json::Field("default_administrator_codes", &RoleModel::DefaultAdministratorCodes),
                        json::Field("default_analytic_codes", &RoleModel::DefaultAnalyticCodes),
                        json::Field("default_user_codes", &RoleModel::DefaultUserCodes),
                        json::Field("module_access", &RoleModel::ModuleAccess));
  }
  // A defaulted == needs every member type to be comparable. That is why LabelLanguage,
  // RoleModelRight and RoleModelGroup each default their own.
  friend bool operator==(const RoleModel&, const RoleModel&) = default;
};

// The registration body.
struct Request {
  std::string FrontURL = {};
  std::string BackURL = {};
  std::string Version = {};
  std::string Name = {};
  std::string DisplayName = {};
  ModuleType Type = {};
  // nullopt means no role model. The OmitEmpty marker on its JsonFields entry applies to this
  // member alone.
  std::optional<RoleModel> Roles = {};
  static constexpr std::string_view kJsonName = "Request";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("front_url", &Request::FrontURL), json::Field("back_url", &Request::BackURL),
                        json::Field("version", &Request::Version), json::Field("name", &Request::Name),
                        json::Field("display_name", &Request::DisplayName), json::Field("type", &Request::Type),
                        json::Field("role_model", &Request::Roles).OmitEmpty());
  }
};

// The registration answer; `uuid` is the registration identifier, a number.
struct Response {
  // Read as an unsigned 64-bit integer, so the service's "uuid" must be a JSON number and not a
  // string.
  std::uint64_t UUID = 0;
  static constexpr std::string_view kJsonName = "Response";
  static constexpr auto JsonFields() { return json::Fields(json::Field("uuid", &Response::UUID)); }
};

// One module as the discovery service knows it.
struct ResponseDiscovery {
  std::uint64_t ID = 0;
  std::string FrontURL = {};
  std::string BackURL = {};
  std::string Version = {};
  std::string Name = {};
  std::string DisplayName = {};
  ModuleType Type = {};
  // A plain bool that defaults to false when never filled.
  bool Status = false;
  // Not optional, unlike Request::Roles; an unfilled value is an empty RoleModel with ModuleAccess
  // false.
  RoleModel Roles = {};
  std::string CreateDate = {};  // RFC 3339
  std::string UpdateDate = {};  // RFC 3339
  static constexpr std::string_view kJsonName = "ResponseDiscovery";
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("id", &ResponseDiscovery::ID), json::Field("front_url", &ResponseDiscovery::FrontURL),
        json::Field("back_url", &ResponseDiscovery::BackURL), json::Field("version", &ResponseDiscovery::Version),
        json::Field("name", &ResponseDiscovery::Name), json::Field("display_name", &ResponseDiscovery::DisplayName),
        json::Field("type", &ResponseDiscovery::Type), json::Field("status", &ResponseDiscovery::Status),
        json::Field("role_model", &ResponseDiscovery::Roles),
        json::Field("create_date", &ResponseDiscovery::CreateDate),
        json::Field("update_date", &ResponseDiscovery::UpdateDate));
  }
};

struct ResponseDiscoveryList {
  std::vector<ResponseDiscovery> Rows = {};
  // A signed count kept apart from Rows, so it need not equal Rows.size().
  std::int64_t Total = 0;
  static constexpr std::string_view kJsonName = "ResponseDiscoveryList";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("rows", &ResponseDiscoveryList::Rows),
                        json::Field("total", &ResponseDiscoveryList::Total));
  }
};

// A listing query, sent as URL query parameters; each only when set.
struct RequestList {
  std::int64_t Offset = 0;
  std::int64_t Limit = 0;
  std::string OrderBy = {};
  std::string OrderDirection = {};
  // Several module kinds may be asked for at once; an empty vector asks for none in particular.
  std::vector<ModuleType> Type = {};
  // optional<bool> keeps "not set" apart from an explicit false.
  std::optional<bool> HasFrontUrl = {};
};

}  // namespace remote::discovery_client
