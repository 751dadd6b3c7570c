#pragma once
// The user on whose behalf a request runs. Callers may put one into a request context under
// AuthenticationKey(); nothing in this service stores one itself.
#include <cstdint>
#include <string>

#include "tools/runtime/context.hpp"

namespace types {

struct AuthenticationInfo {
  std::int64_t id = 0;
  std::string username;
  bool shared = false;
};

// The context key "authenticationInfo".
const void* AuthenticationKey();
const AuthenticationInfo* AuthenticationFromContext(const rt::Context& ctx);
rt::Context ContextWithAuthentication(const rt::Context& ctx, AuthenticationInfo info);

}  // namespace types
