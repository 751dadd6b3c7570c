#include "tests/support/recording_server.hpp"

#include <stdexcept>

#include "tools/web/testing/server_fixture.hpp"

namespace testsupport {

RecordingServer::RecordingServer(Answer answer, web::ServerOptions options)
    : answer_(std::move(answer)), options_(std::move(options)) {
  options_.host = "127.0.0.1";
  options_.max_body_bytes = 0;
  Start();
}

RecordingServer::~RecordingServer() { Stop(); }

std::string RecordingServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RecordingServer::Record(const web::Ctx& c) {
  RecordedRequest r{.method = c.Method(),
                    .path = c.Path(),
                    .raw_query = c.RawQuery(),
                    .target = c.Req().target,
                    .headers = c.Req().headers,
                    .body = c.Body(),
                    .remote_addr = c.Req().remote_addr};
  {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(r));
  }
  cv_.notify_all();
}

std::vector<RecordedRequest> RecordingServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool RecordingServer::WaitFor(const std::function<bool(const std::vector<RecordedRequest>&)>& done,
                              std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return done(requests_); });
}

void RecordingServer::Stop() {
  if (!server_) return;
  (void)server_->Stop(std::chrono::milliseconds(500));
  server_.reset();
}

void RecordingServer::Start() {
  if (server_) return;
  web::ServerOptions options = options_;
  options.port = port_;  // 0 the first time: an ephemeral port, kept from then on
  server_ = std::make_unique<web::testing::RunningServer>(options, [this](web::Ctx& c) {
    Record(c);
    answer_(c);
  });
  port_ = server_->Port();
}

}  // namespace testsupport
