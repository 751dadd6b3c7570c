#pragma once
// The platform's file storage service as far as this module sees it, in process: files kept
// in memory by identifier, every route answered as the storage client expects it. Uploads are
// parsed as multipart forms; a body that does not parse is answered 400.
#include <map>
#include <mutex>
#include <string>

#include "tests/support/multipart.hpp"
#include "tests/support/recording_server.hpp"

namespace testsupport {

class FakeStorage {
 public:
  FakeStorage();

  std::string Url() const { return server_.Url(); }
  RecordingServer& Server() { return server_; }
  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }

  // A file the service has, by identifier (also reachable as a static path).
  void AddFile(const std::string& id, const std::string& content);
  // The parts of the last upload that parsed.
  std::vector<FormPart> LastUpload() const;
  // Every route answers with this status and body until reset with 0.
  void SetStatus(int status, std::string body = "storage says no");

  void Stop() { server_.Stop(); }
  void Start() { server_.Start(); }

 private:
  void Answer(web::Ctx& c);
  std::string Meta(const std::string& name) const;

  mutable std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::vector<FormPart> last_upload_;
  int status_ = 0;
  std::string status_body_;
  RecordingServer server_;
};

}  // namespace testsupport
