/*
 * Stores and fetches the request's user in a context under one fixed key, and encodes that user as
 * Base64 JSON.
 */
#include "tools/plugin-protocol/authentication.hpp"

#include "tools/json/writer.hpp"
#include "tools/plugin-protocol/base64.hpp"

namespace plugin_protocol {

const void* AuthenticationKey() {
  // The static array's address serves as the key, so every call returns the same pointer; the text
  // only names it.
  static const char key[] = "authenticationInfo";
  return key;
}

const AuthenticationInfo* AuthenticationFromContext(const rt::Context& ctx) {
  return ctx.ValueAs<AuthenticationInfo>(AuthenticationKey());
}

rt::Context ContextWithAuthentication(const rt::Context& ctx, AuthenticationInfo info) {
  return rt::WithValue(ctx, AuthenticationKey(), std::move(info));
}

std::optional<std::string> UserIdText(const rt::Context& ctx) {
  const AuthenticationInfo* user = AuthenticationFromContext(ctx);
  if (user == nullptr) return std::nullopt;
  return std::to_string(user->id);
}

std::string AuthenticationInfo::ToBase64() const {
  std::string text = "{\"id\":";
  json::AppendUint(text, id);
  text += ",\"username\":";
  json::AppendString(text, username);
  // The JSON is written by hand, so the key order is always id, username, shared.
  text += shared ? ",\"shared\":true}" : ",\"shared\":false}";
  return Base64Encode(text);
}

}  // namespace plugin_protocol
