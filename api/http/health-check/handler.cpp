/*
 * Answers the health check with a compact JSON object holding the connector version and success 1.
 */
#include "api/http/health-check/handler.hpp"

#include "config/config.hpp"
#include "tools/json/writer.hpp"

namespace api::http::health_check {

Handler::Handler(std::function<std::string()> version) : version_(std::move(version)) {}
Handler::Handler() : Handler(&config::Version) {}

void Handler::Check(web::Ctx& c) const {
  // A missing callback and an empty version both fall back to config::kFallbackVersion.
  std::string version = version_ ? version_() : std::string{};
  if (version.empty()) version = config::kFallbackVersion;
  std::string body;
  body.reserve(32 + version.size());  // the whole answer, in one allocation
  json::Writer w(body);
  w.BeginObject();
  w.Key("version");
  w.String(version);
  w.Key("success");
  w.Int(1);
  w.EndObject();
  c.JSON(200, std::move(body));
}

}  // namespace api::http::health_check
