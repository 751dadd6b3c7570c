#include "config/fields.hpp"

namespace config {

std::vector<config_loader::Field> Fields(Config& cfg) {
  return {
      {"DiscoveryID", &cfg.DiscoveryID},
      {"log.lvl", &cfg.Log.Lvl},
      {"log.path", &cfg.Log.Path},
      {"log.with_response", &cfg.Log.WithResponse},
      {"http.host", &cfg.Http.Host},
      {"http.port", &cfg.Http.Port},
      {"http.max_header_size", &cfg.Http.MaxHeaderSize},
      {"http.max_body_size", &cfg.Http.MaxBodySize},
      {"http.read_timeout", config_loader::Seconds{&cfg.Http.ReadTimeout}},
      {"http.body_stall_timeout", config_loader::Seconds{&cfg.Http.BodyStallTimeout}},
      {"http.write_stall_timeout", config_loader::Seconds{&cfg.Http.WriteStallTimeout}},
      {"http.max_body_memory", &cfg.Http.MaxBodyMemory},
      {"http.max_running_requests", &cfg.Http.MaxRunningRequests},
      {"rabbit_mq.user", &cfg.RabbitMQ.User},
      {"rabbit_mq.password", &cfg.RabbitMQ.Password, /*secret=*/true},
      {"rabbit_mq.host", &cfg.RabbitMQ.Host},
      {"rabbit_mq.port", &cfg.RabbitMQ.Port},
      {"rabbit_mq.vhost", &cfg.RabbitMQ.VHost},
      {"path.tmp_storage", &cfg.Path.TmpStoragePath},
      {"module.back_url", &cfg.Module.BackUrl},
      {"discovery.url", &cfg.Discovery.Url},
      {"database.max_opened_connections", &cfg.Database.MaxOpenedConnections},
      {"database.max_idle_connections", &cfg.Database.MaxIdleConnections},
      {"debug.skip_cert_verify", &cfg.Debug.SkipCertVerify},
  };
}

}  // namespace config
