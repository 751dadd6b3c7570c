#pragma once
// An in-process HTTP server on 127.0.0.1 that keeps every request it was sent and answers
// through a function the test gives. It stands in for the platform services that exist only
// from the calling side. It can be stopped and started again on the same port, so a test can
// take the service away for a while.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/web/ctx.hpp"
#include "tools/web/server_options.hpp"

namespace web::testing {
class RunningServer;
}

namespace testsupport {

struct RecordedRequest {
  std::string method = {};
  std::string path = {};  // decoded
  std::string raw_query = {};
  std::string target = {};
  web::Headers headers = {};
  std::string body = {};
  std::string remote_addr = {};
};

class RecordingServer {
 public:
  using Answer = std::function<void(web::Ctx&)>;

  // Bodies of any size are taken; `answer` runs on the server's worker threads.
  explicit RecordingServer(Answer answer, web::ServerOptions options = {});
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string Url() const;

  std::vector<RecordedRequest> Requests() const;
  // Waits until `done` holds for the requests so far; false after `timeout`.
  bool WaitFor(const std::function<bool(const std::vector<RecordedRequest>&)>& done,
               std::chrono::milliseconds timeout) const;

  // Stops serving; the port refuses connections until Start.
  void Stop();
  // Serves again on the same port.
  void Start();

 private:
  void Record(const web::Ctx& c);

  Answer answer_;
  web::ServerOptions options_;
  std::uint16_t port_ = 0;
  std::unique_ptr<web::testing::RunningServer> server_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace testsupport
