/*
 * Stores and fetches request authentication in a context, and serializes it as base64-encoded
 * JSON.
 */
#include "tools/types/authentication.hpp"

#include "tools/json/writer.hpp"
#include "tools/types/base64.hpp"

namespace types {

// The key's identity is the address of this function-local array, so every call returns the same
// pointer.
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

// Writes id, username and shared as one JSON object, in that order, then base64-encodes the text.
std::string AuthenticationInfo::ToBase64() const {
  std::string text = "{\"id\":";
  json::AppendUint(text, id);
  text += ",\"username\":";
  json::AppendString(text, username);
  text += shared ? ",\"shared\":true}" : ",\"shared\":false}";
  return Base64Encode(text);
}

}  // namespace types
