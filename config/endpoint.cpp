#include "config/endpoint.hpp"

#include "tools/json/writer.hpp"

namespace config {
namespace {

// A JSON string escaped as every other answer of the service escapes its strings.
std::string JsonQuote(std::string_view s) {
  std::string out;
  json::AppendString(out, s);
  return out;
}

std::string Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string EndpointJson(const Config& cfg) {
  std::string out;
  out.reserve(512);
  out += "{\"DiscoveryID\":" + std::to_string(cfg.DiscoveryID.load());
  out += ",\"log\":{\"Lvl\":" + std::to_string(cfg.Log.Lvl) + ",\"Path\":" + JsonQuote(cfg.Log.Path) +
         ",\"WithResponse\":" + Bool(cfg.Log.WithResponse) + "}";
  out += ",\"http\":{\"host\":" + JsonQuote(cfg.Http.Host) + ",\"port\":" + std::to_string(cfg.Http.Port) +
         ",\"max_header_size\":" + std::to_string(cfg.Http.MaxHeaderSize) +
         ",\"read_timeout\":" + std::to_string(cfg.Http.ReadTimeout) + "}";
  out += ",\"RabbitMQ\":{\"User\":" + JsonQuote(cfg.RabbitMQ.User) + ",\"Host\":" + JsonQuote(cfg.RabbitMQ.Host) +
         ",\"Port\":" + JsonQuote(cfg.RabbitMQ.Port) + ",\"VHost\":" + JsonQuote(cfg.RabbitMQ.VHost) + "}";
  out += ",\"Path\":{\"TmpStoragePath\":" + JsonQuote(cfg.Path.TmpStoragePath) + "}";
  out += ",\"module\":{\"back_url\":" + JsonQuote(cfg.Module.BackUrl) + "}";
  out += ",\"discovery\":{\"url\":" + JsonQuote(cfg.Discovery.Url) + "}";
  out += ",\"Database\":{\"MaxOpenedConnections\":" + std::to_string(cfg.Database.MaxOpenedConnections) +
         ",\"MaxIdleConnections\":" + std::to_string(cfg.Database.MaxIdleConnections) + "}";
  out += ",\"Debug\":{\"SkipCertVerify\":" + Bool(cfg.Debug.SkipCertVerify) + "}}";
  return out;
}

}  // namespace config
