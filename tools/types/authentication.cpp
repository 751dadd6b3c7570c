#include "tools/types/authentication.hpp"

namespace types {

const void* AuthenticationKey() {
  static const char key[] = "authenticationInfo";
  return key;
}

const AuthenticationInfo* AuthenticationFromContext(const rt::Context& ctx) {
  return ctx.ValueAs<AuthenticationInfo>(AuthenticationKey());
}

rt::Context ContextWithAuthentication(const rt::Context& ctx, AuthenticationInfo info) {
  return rt::WithValue(ctx, AuthenticationKey(), std::move(info));
}

}  // namespace types
