/*
 * Answers the discovery routes for the tests from a RecordingServer. Each request goes to Answer,
 * which reads and updates the registered and known maps and the status knobs under mu_. Every
 * setter takes the same lock, so a change applies from the next request on. Registrations fill
 * registered_; lookups read known_ before registered_; heartbeats check registered_. The request
 * log stays in the server and is read through Requests and WaitForCount.
 */
#include "tests/support/fake_discovery.hpp"

#include <boost/json.hpp>

namespace testsupport {
namespace {

constexpr std::string_view kRegistration = "/api/module/v1/discovery";
constexpr std::string_view kLookup = "/api/v1/discovery";

// Builds the lookup record for one module with fixed metadata. Only the id, the name (also used as
// the display name) and the back URL vary.
std::string Record(std::uint64_t id, const std::string& name, const std::string& back_url) {
  boost::json::object o;
  o["id"] = id;
  o["front_url"] = "";
  o["back_url"] = back_url;
  o["version"] = "1.0.0";
  o["name"] = name;
  o["display_name"] = name;
  o["type"] = "service";
  o["status"] = true;
  o["role_model"] = nullptr;
  o["create_date"] = "2024-01-02T03:04:05Z";
  o["update_date"] = "2024-01-02T03:04:05Z";
  return boost::json::serialize(o);
}

}  // namespace

FakeDiscovery::FakeDiscovery() : server_([this](web::Ctx& c) { Answer(c); }) {}

std::vector<RecordedRequest> FakeDiscovery::Requests(const std::string& method, const std::string& path_prefix) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.Requests()) {
    if (r.method == method && r.path.starts_with(path_prefix)) out.push_back(std::move(r));
  }
  return out;
}

bool FakeDiscovery::WaitForCount(const std::string& method, const std::string& path_prefix, std::size_t count,
                                 std::chrono::milliseconds timeout) const {
  return server_.WaitFor(
      [&](const std::vector<RecordedRequest>& all) {
        std::size_t n = 0;
        // Counts the matching entries in the log the server passes in.
        for (const auto& r : all) n += r.method == method && r.path.starts_with(path_prefix);
        return n >= count;
      },
      timeout);
}

void FakeDiscovery::SetIdentifier(std::uint64_t id) {
  std::lock_guard lock(mu_);
  id_ = id;
}

void FakeDiscovery::SetRegisterStatus(int status) {
  std::lock_guard lock(mu_);
  register_status_ = status;
}

void FakeDiscovery::SetHeartbeatStatus(int status) {
  std::lock_guard lock(mu_);
  heartbeat_status_ = status;
}

void FakeDiscovery::SetReportsRegistered(bool reports) {
  std::lock_guard lock(mu_);
  reports_registered_ = reports;
}

void FakeDiscovery::AddModule(const std::string& name, const std::string& back_url) {
  std::lock_guard lock(mu_);
  known_[name] = back_url;
}

void FakeDiscovery::Forget(const std::string& name) {
  std::lock_guard lock(mu_);
  registered_.erase(name);
}

void FakeDiscovery::Answer(web::Ctx& c) {
  std::lock_guard lock(mu_);
  const std::string& path = c.Path();
  const std::string registration_prefix = std::string(kRegistration) + "/";
  const std::string lookup_prefix = std::string(kLookup) + "/";
  if (c.Method() == "POST" && path == kRegistration) {
    // Only a 200 registration is parsed and stored, yet every answer still carries the identifier.
    // For example, after SetRegisterStatus(503) the service gets 503 with the uuid and stays
    // unregistered, so with the default heartbeat status its heartbeats get 404.
    if (register_status_ == 200) {
      boost::system::error_code ec;
      auto body = boost::json::parse(c.Body(), ec);
      if (ec || !body.is_object() || !body.as_object().contains("name")) {
        c.String(400, "bad registration body");
        return;
      }
      const auto& o = body.as_object();
      // A body without back_url registers the name with an empty URL. A second registration of the
      // same name replaces the stored URL.
      registered_[std::string(o.at("name").as_string())] =
          o.contains("back_url") ? std::string(o.at("back_url").as_string()) : std::string();
    }
    c.JSON(register_status_, "{\"uuid\":" + std::to_string(id_) + "}");
  } else if (c.Method() == "GET" && path.starts_with(lookup_prefix)) {
    // The name is everything after the lookup prefix, so /api/v1/discovery/storage looks up
    // storage. Known modules are checked first and get id 7.
    const std::string name = path.substr(lookup_prefix.size());
    if (auto it = known_.find(name); it != known_.end()) {
      c.JSON(200, Record(7, name, it->second));
    } else if (auto reg = registered_.find(name); reg != registered_.end() && reports_registered_) {
      c.JSON(200, Record(id_, name, reg->second));
    } else {
      c.JSON(404, "{\"message\":\"not found\"}");
    }
  } else if (c.Method() == "GET" && path == kLookup) {
    c.JSON(200, "{\"rows\":[],\"total\":0}");
  } else if (c.Method() == "PUT" && path.starts_with(registration_prefix)) {
    const std::string name = path.substr(registration_prefix.size());
    // A heartbeat status that has been set overrides registration. Otherwise, Forget makes the
    // next heartbeat for that name a 404.
    const int status = heartbeat_status_ != 0 ? heartbeat_status_ : (registered_.contains(name) ? 200 : 404);
    c.JSON(status, "{}");
  } else if (c.Method() == "DELETE" && path.starts_with(registration_prefix)) {
    // Deregistration is acknowledged but leaves registered_ unchanged.
    c.JSON(200, "{}");
  } else if (c.Method() == "GET" && path == "/metrics") {
    c.String(200, "discovery_modules 1\n");
  } else {
    c.String(404, "404 page not found");
  }
}

}  // namespace testsupport
