#pragma once
// The user on whose behalf a request runs. Callers may put one into a request context under
// AuthenticationKey(); nothing in this service stores one itself.
#include <cstdint>
#include <optional>
#include <string>

#include "tools/runtime/context.hpp"

namespace plugin_protocol {

struct AuthenticationInfo {
  std::uint64_t id = 0;
  std::string username;
  bool shared = false;

  // The record's compact JSON ({"id":..,"username":..,"shared":..}) in standard Base64 with
  // padding, for carrying the user in a header.
  std::string ToBase64() const;
};

// The context key "authenticationInfo".
const void* AuthenticationKey();
const AuthenticationInfo* AuthenticationFromContext(const rt::Context& ctx);
rt::Context ContextWithAuthentication(const rt::Context& ctx, AuthenticationInfo info);

// The text of the log records' userId field: the id of the user the context carries, if any.
std::optional<std::string> UserIdText(const rt::Context& ctx);

}  // namespace plugin_protocol
