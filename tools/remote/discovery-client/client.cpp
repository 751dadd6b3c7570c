/*
 * Talks to the discovery service over HTTP on behalf of one module, whose identity and the
 * service's address come from the Config given at construction. Every request goes through Send,
 * which builds the URL, optionally marks the body as JSON and hands the request to the shared HTTP
 * client. Register and Deregister take the service address per call, while the other calls use
 * config_.DiscoveryAddress. Answers whose body is not needed are drained; the others are read
 * whole before their status is judged, except GetGeneralMetrics, which judges the status first.
 */
#include "tools/remote/discovery-client/client.hpp"

#include <stdexcept>

#include "tools/remote/discovery-client/error_texts.hpp"
#include "tools/remote/discovery-client/errors.hpp"

namespace remote::discovery_client {
namespace {

constexpr std::string_view kRegistrationPath = "/api/module/v1/discovery";
constexpr std::string_view kDiscoveryPath = "/api/v1/discovery";
constexpr std::string_view kMetricsPath = "/metrics";

// Any 2xx status counts, e.g. 201 and 204, while 300 does not.
bool Success(int status) { return status >= 200 && status < 300; }

// Reads and drops what is left of an answer, so its connection can serve the next request.
void Drain(http_client::Response& resp) { (void)resp.ReadAll(); }

}  // namespace

// A null logger leaves the DefaultLogger set by the constructor in place.
ClientOption ClientWithLogger(std::shared_ptr<logging::CtxLogger> logger) {
  return [logger = std::move(logger)](Client& c) {
    if (logger) c.logger_ = logger;
  };
}

Client::Client(std::shared_ptr<http_client::HTTPClientService> http, Config config,
               const std::vector<ClientOption>& options)
    : http_(std::move(http)), config_(std::move(config)), logger_(logging::DefaultLogger()) {
  // The check runs before the options, so no option ever sees a client without an HTTP service.
  if (!http_) throw std::invalid_argument(error_texts::kNil);
  for (const auto& option : options) option(*this);
}

std::shared_ptr<Client> NewClient(std::shared_ptr<http_client::HTTPClientService> http, Config config,
                                  const std::vector<ClientOption>& options) {
  return std::make_shared<Client>(std::move(http), std::move(config), options);
}

rt::Result<http_client::Response> Client::Send(const rt::Context& ctx, std::string method, const std::string& base,
                                               std::string_view path, http_client::QueryPairs query,
                                               std::string json_body, bool json_content) {
  // A URL that cannot be built fails here, before any request is made.
  auto url = http_client::RouteUrl(base, path, query);
  if (!url) return rt::Fail(url.error());
  http_client::Request req{
      .ctx = ctx, .method = std::move(method), .url = std::move(*url), .body = std::move(json_body)};
  // Only Register and Deregister ask for the JSON header; Deregister sends it with an empty body.
  if (json_content) req.headers.Set("Content-Type", "application/json");
  return http_->GetClient()->Do(std::move(req));
}

RegisterResult Client::Register(const rt::Context& ctx, const std::string& address,
                                const std::optional<RoleModel>& role_model) {
  // The debug line is skipped when the URL cannot be built; Send then fails on the same URL and
  // the failure is logged through fail.
  if (auto url = http_client::RouteUrl(address, kRegistrationPath)) {
    logger_->DebugfWithCtx(ctx, error_texts::kTryingToRegisterFormat, url->c_str());
  }
  const Request body{.FrontURL = config_.FrontURL,
                     .BackURL = config_.BackURL,
                     .Version = config_.Version,
                     .Name = config_.Name,
                     .DisplayName = config_.DisplayName,
                     .Type = config_.Type,
                     .Roles = role_model};
  auto fail = [&](const rt::Error& err) {
    logger_->ErrorfWithCtx(ctx, error_texts::kRegisterPostFailedFormat, err.Message().c_str());
    // Each failure path yields {false, 0}, whatever status may already have been received.
    return RegisterResult{};
  };
  auto resp = Send(ctx, "POST", address, kRegistrationPath, {}, json::Marshal(body), true);
  if (!resp) return fail(resp.error());
  auto text = resp->ReadAll();
  if (!text) return fail(text.error());
  // ok needs exactly 200 while the identifier is read for any 2xx: a 201 with {"uuid":5} gives
  // {false, 5}, and a 2xx body that does not decode gives {false, 0}.
  RegisterResult result{.ok = resp->status_code == 200};
  if (Success(resp->status_code)) {
    Response answer;
    if (auto st = json::Unmarshal(*text, answer); !st) return fail(st.error());
    result.id = answer.UUID;
  }
  return result;
}

bool Client::Deregister(const rt::Context& ctx, const std::string& address, std::uint64_t id) {
  // The identifier is appended in decimal, so id 42 gives /api/module/v1/discovery/42 and 0 gives
  // /api/module/v1/discovery/0.
  auto resp = Send(ctx, "DELETE", address, std::string(kRegistrationPath) + "/" + std::to_string(id), {}, {}, true);
  if (!resp) {
    logger_->ErrorfWithCtx(ctx, error_texts::kDeregisterDeleteFailedFormat, resp.error().Message().c_str());
    return false;
  }
  Drain(*resp);
  // A non-200 answer is only warned about, with its status text; the call still returns true.
  if (resp->status_code != 200) {
    logger_->WarningfWithCtx(ctx, error_texts::kDeregisterStatusFormat, resp->status.c_str());
  }
  return true;
}

rt::Status Client::Heartbeat(const rt::Context& ctx) {
  // The module name goes into the path without CleanPath, and no JSON header is set.
  auto resp = Send(ctx, "PUT", config_.DiscoveryAddress, std::string(kRegistrationPath) + "/" + config_.Name);
  if (!resp) return rt::Fail(rt::Error::Wrap(resp.error(), error_texts::kHeartbeatPutFailed));
  Drain(*resp);
  // The status is judged after draining, so the body never affects the result.
  switch (resp->status_code) {
    case 200:
      return {};
    case 400:
    case 404:
      return rt::Fail(ErrServiceNotRegistered());
    default:
      return rt::Fail(ErrHeartbeatFailed());
  }
}

rt::Result<ResponseDiscovery> Client::Discovery(const rt::Context& ctx, const std::string& name) {
  // An empty name fails before any request is sent.
  if (name.empty()) return rt::Fail(ErrEmptyServiceName());
  // CleanPath resolves dot segments and a trailing slash, so name "x/../file-storage/" is
  // requested as /api/v1/discovery/file-storage.
  auto resp =
      Send(ctx, "GET", config_.DiscoveryAddress, http_client::CleanPath(std::string(kDiscoveryPath) + "/" + name));
  if (!resp) return rt::Fail(rt::Error::Wrap(resp.error(), error_texts::kDiscoveryGetFailed));
  auto text = resp->ReadAll();
  if (!text) return rt::Fail(rt::Error::Wrap(text.error(), error_texts::kDiscoveryGetFailed));
  // A non-200 status gets its own message with the status text rather than the Get failure
  // wrapper.
  if (resp->status_code != 200) return rt::Fail(error_texts::kDiscoveryStatus + resp->status);
  ResponseDiscovery found;
  if (auto st = json::Unmarshal(*text, found); !st)
    return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kDiscoveryGetFailed));
  return found;
}

rt::Result<ResponseDiscoveryList> Client::DiscoveryList(const rt::Context& ctx, const RequestList& request) {
  http_client::QueryPairs query;
  // Zero and empty fields are left out, so a limit or offset of 0 is never sent; each type becomes
  // its own "type" pair.
  if (request.Limit != 0) query.emplace_back("limit", std::to_string(request.Limit));
  if (request.Offset != 0) query.emplace_back("offset", std::to_string(request.Offset));
  if (!request.OrderBy.empty()) query.emplace_back("order_by", request.OrderBy);
  if (!request.OrderDirection.empty()) query.emplace_back("order_direction", request.OrderDirection);
  for (const auto& type : request.Type) query.emplace_back("type", type);
  // HasFrontUrl is optional: unset sends nothing, while a set false still sends
  // has_front_url=false.
  if (request.HasFrontUrl) query.emplace_back("has_front_url", *request.HasFrontUrl ? "true" : "false");
  auto resp = Send(ctx, "GET", config_.DiscoveryAddress, kDiscoveryPath, std::move(query));
  if (!resp) return rt::Fail(rt::Error::Wrap(resp.error(), error_texts::kDiscoveryListGetFailed));
  auto text = resp->ReadAll();
  if (!text) return rt::Fail(rt::Error::Wrap(text.error(), error_texts::kDiscoveryListGetFailed));
  if (resp->status_code != 200) return rt::Fail(error_texts::kDiscoveryListStatus + resp->status);
  ResponseDiscoveryList list;
  if (auto st = json::Unmarshal(*text, list); !st) {
    return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kDiscoveryListGetFailed));
  }
  return list;
}

bool Client::HealthCheck(const rt::Context& ctx, const std::string& name) {
  auto resp =
      Send(ctx, "GET", config_.DiscoveryAddress, http_client::CleanPath(std::string(kDiscoveryPath) + "/" + name));
  if (!resp) {
    logger_->WarningfWithCtx(ctx, error_texts::kHealthCheckFailedFormat, name.c_str(), resp.error().Message().c_str());
    return false;
  }
  // Only transport failures are logged; a 404 or any other non-200 answer just gives false.
  Drain(*resp);
  return resp->status_code == 200;
}

// Checks the module's own configured name.
bool Client::HealthCheckMe(const rt::Context& ctx) { return HealthCheck(ctx, config_.Name); }

rt::Result<std::string> Client::GetGeneralMetrics(const rt::Context& ctx) {
  auto resp = Send(ctx, "GET", config_.DiscoveryAddress, kMetricsPath);
  if (!resp) return rt::Fail(rt::Error::Wrap(resp.error(), error_texts::kGetMetricsGetFailed));
  // The status is checked before the body is read, and a failing answer's body is drained rather
  // than returned.
  if (resp->status_code != 200) {
    Drain(*resp);
    return rt::Fail(error_texts::kGetMetricsStatus + resp->status);
  }
  auto text = resp->ReadAll();
  if (!text) return rt::Fail(rt::Error::Wrap(text.error(), error_texts::kGetMetricsReadAllFailed));
  // The body is returned whole, without decoding.
  return text;
}

}  // namespace remote::discovery_client
