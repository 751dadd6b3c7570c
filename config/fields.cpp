/*
 * Builds the field table bound to one Config. Each row pairs a key with a pointer into that
 * record, its default, its endpoint name, whether it is secret and its README meaning. FieldTable
 * builds fresh rows on every call, so their pointers are valid only while the Config passed in
 * lives. Fields narrows the rows to key, member and secret flag for the loader.
 */
#include "config/fields.hpp"

namespace config {

std::vector<FieldRow> FieldTable(Config& c) {
  using enum Shown;
  using config_loader::Seconds;
  // An empty view; rows that use it as their endpoint name are left out of the endpoint body.
  constexpr std::string_view kNotInEndpoint;
  // Built from the default port on purpose: moving http.port does not move the back URL.
  const std::string back_url = "http://127.0.0.1:" + std::to_string(kDefaultHttpPort);
  // Every default passes through FieldRow's DefaultFor. For example, 4 for the uint32_t log level
  // is stored as uint64_t, and 30 for a Seconds field as int64_t seconds. A text default for a
  // number, or a number for a switch, fails to compile.
  return {
      // key, member, default, name in the endpoint, shown or secret,
      //   meaning (the README's words)
      {"DiscoveryID", &c.DiscoveryID, 0, "DiscoveryID", kYes, "registration identifier; set when the module registers"},
      {"log.lvl", &c.Log.Lvl, 4, "log.Lvl", kYes,
       "highest level logged: 0 panic, 1 fatal, 2 error, 3 warning, 4 info, 5 debug, 6 trace"},
      {"log.path", &c.Log.Path, kDefaultLogPath, "log.Path", kYes, "log file, rotated"},
      {"log.with_response", &c.Log.WithResponse, false, "log.WithResponse", kYes,
       "also log response bodies, of requests served and of calls made"},
      {"http.host", &c.Http.Host, "127.0.0.1", "http.host", kYes, "listen address"},
      {"http.port", &c.Http.Port, kDefaultHttpPort, "http.port", kYes, "listen port"},
      {"http.max_header_size", &c.Http.MaxHeaderSize, 0, "http.max_header_size", kYes,
       "limit of request headers in MiB (0: 1 MiB)"},
      {"http.max_body_size", &c.Http.MaxBodySize, 64, kNotInEndpoint, kYes,
       "limit of a request body in MiB, answered 413 before the body is read (0: no limit)"},
      {"http.read_timeout", Seconds{&c.Http.ReadTimeout}, 0, "http.read_timeout", kYes,
       "time allowed to read a request, in seconds (0: none)"},
      {"http.body_stall_timeout", Seconds{&c.Http.BodyStallTimeout}, 30, kNotInEndpoint, kYes,
       "seconds a request body may go without a new byte before the connection closes (0: none)"},
      {"http.write_stall_timeout", Seconds{&c.Http.WriteStallTimeout}, 30, kNotInEndpoint, kYes,
       "seconds an answer or stream may wait for the client to take a byte; then it is cut and its query "
       "stopped (0: none)"},
      {"http.max_body_memory", &c.Http.MaxBodyMemory, 256, kNotInEndpoint, kYes,
       "MiB all request bodies being received may hold together; the body that would pass it is answered 503 "
       "(0: no limit)"},
      {"http.max_running_requests", &c.Http.MaxRunningRequests, 512, kNotInEndpoint, kYes,
       "requests running at once, health check and metrics not counted; one more is answered 503 at once "
       "(below 1: the default)"},
      {"rabbit_mq.user", &c.RabbitMQ.User, "guest", "RabbitMQ.User", kYes, "broker user"},
      {"rabbit_mq.password", &c.RabbitMQ.Password, "tovel", kNotInEndpoint, kSecret, "broker password; never printed"},
      {"rabbit_mq.host", &c.RabbitMQ.Host, "127.0.0.1", "RabbitMQ.Host", kYes, "broker host"},
      {"rabbit_mq.port", &c.RabbitMQ.Port, "5672", "RabbitMQ.Port", kYes, "broker port"},
      {"rabbit_mq.vhost", &c.RabbitMQ.VHost, "", "RabbitMQ.VHost", kYes, "broker virtual host"},
      {"path.tmp_storage", &c.Path.TmpStoragePath, "", "Path.TmpStoragePath", kYes, "shown, not used"},
      {"module.back_url", &c.Module.BackUrl, back_url, "module.back_url", kYes,
       "where the platform reaches this module; does not follow `http.port`"},
      {"discovery.url", &c.Discovery.Url, "http://127.0.0.1:6011", "discovery.url", kYes,
       "the platform's discovery service; empty: run without the platform"},
      {"database.max_opened_connections", &c.Database.MaxOpenedConnections, 10, "Database.MaxOpenedConnections", kYes,
       "shown, not used"},
      {"database.max_idle_connections", &c.Database.MaxIdleConnections, 10, "Database.MaxIdleConnections", kYes,
       "shown, not used"},
      {"debug.skip_cert_verify", &c.Debug.SkipCertVerify, false, "Debug.SkipCertVerify", kYes, "shown, not used"},
  };
}

std::vector<config_loader::Field> Fields(Config& cfg) {
  std::vector<config_loader::Field> fields;
  // The key is copied into a std::string, but the member still points into cfg, so the returned
  // fields are only usable while cfg lives.
  for (const FieldRow& row : FieldTable(cfg)) fields.push_back({std::string(row.key), row.member, row.secret()});
  return fields;
}

}  // namespace config
