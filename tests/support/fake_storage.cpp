/*
 * Serves the storage routes for the tests from a RecordingServer; every request is answered by
 * Answer under mu_, the lock the setters also take. Files live in files_ by identifier: AddFile
 * and uploads add them, GET on the storage or static prefix returns them, and DELETE removes them.
 * A nonzero status from SetStatus short-circuits every route.
 */
#include "tests/support/fake_storage.hpp"

#include <boost/json.hpp>

namespace testsupport {
namespace {

constexpr std::string_view kStorage = "/api/module/v1/storage/";
constexpr std::string_view kStatic = "/api/module/v1/static/";
constexpr std::string_view kMeta = "/api/module/v1/storage-meta/";

}  // namespace

FakeStorage::FakeStorage() : server_([this](web::Ctx& c) { Answer(c); }) {}

void FakeStorage::AddFile(const std::string& id, const std::string& content) {
  std::lock_guard lock(mu_);
  files_[id] = content;
}

std::vector<FormPart> FakeStorage::LastUpload() const {
  std::lock_guard lock(mu_);
  return last_upload_;
}

void FakeStorage::SetStatus(int status, std::string body) {
  std::lock_guard lock(mu_);
  status_ = status;
  status_body_ = std::move(body);
}

// Builds metadata that places the name in a fixed bucket; for example, report.csv gets the
// relative path bucket/report.csv.
std::string FakeStorage::Meta(const std::string& name) const {
  boost::json::object o;
  o["relative_path"] = "bucket/" + name;
  o["name"] = name;
  o["original_name"] = name;
  o["bucket_name"] = "bucket";
  o["is_directory"] = false;
  o["create_date"] = "2024-01-02T03:04:05Z";
  o["is_temporary"] = false;
  o["time_to_live_nanoseconds"] = 0;
  return boost::json::serialize(o);
}

void FakeStorage::Answer(web::Ctx& c) {
  std::lock_guard lock(mu_);
  // Checked before any routing, so even the health check gets the forced status.
  if (status_ != 0) {
    c.String(status_, status_body_);
    return;
  }
  const std::string& path = c.Path();
  const std::string& method = c.Method();
  auto rest = [&](std::string_view prefix) { return path.substr(prefix.size()); };
  if (method == "GET" && path == "/api/health-check") {
    c.String(200, "ok");
  } else if (method == "PUT" && (path == "/api/module/v1/persistent-storage" || path == "/api/module/v1/storage")) {
    auto parts = ParseMultipart(c.GetHeader("Content-Type"), c.Body());
    if (!parts || parts->empty()) {
      c.String(400, parts ? "no parts" : parts.error().Message());
      return;
    }
    last_upload_ = *parts;
    // Only the first part is stored, using its filename as the identifier; LastUpload still keeps
    // every part.
    files_[parts->front().filename] = parts->front().data;
    c.JSON(200, Meta(parts->front().filename));
  } else if (method == "GET" && path.starts_with(kMeta)) {
    const std::string id = rest(kMeta);
    if (!files_.contains(id)) {
      c.String(404, "no such file");
      return;
    }
    c.JSON(200, Meta(id));
  } else if (method == "POST" && path.starts_with(kStorage)) {
    // make-permanent/<id>, make-temporary/<id>, move-to-static/<path>, save-to-bucket/<id>, unpack/<id>
    const std::string action = rest(kStorage);
    const auto slash = action.find('/');
    // Answers with the metadata of whatever follows the action's first slash, without touching
    // files_. For example, make-permanent/abc gives abc; an action with no slash is used whole.
    c.JSON(200, Meta(slash == std::string::npos ? action : action.substr(slash + 1)));
  } else if (method == "DELETE" && path.starts_with(kStorage)) {
    const std::string id = rest(kStorage);
    c.String(files_.erase(id) ? 200 : 404, "");
  } else if (method == "GET" && (path.starts_with(kStorage) || path.starts_with(kStatic))) {
    // Storage and static paths share files_, so a file added as abc is also served at the static
    // path abc.
    const std::string id = rest(path.starts_with(kStorage) ? kStorage : kStatic);
    auto it = files_.find(id);
    if (it == files_.end()) {
      c.String(404, "no such file");
      return;
    }
    c.Data(200, "application/octet-stream", it->second);
  } else {
    c.String(404, "404 page not found");
  }
}

}  // namespace testsupport
