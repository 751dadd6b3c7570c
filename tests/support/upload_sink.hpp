#pragma once
// A storage stand-in for uploads of any size: it reads each request's body as it arrives and
// keeps only what it learns from it (the form's structure, the file part's length and a
// checksum of its bytes), never the body itself, so a test can watch the memory of the
// process that sends. Every request is answered 200 with a file description and the
// connection closed.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// FNV-1a over bytes, continued from `hash`.
std::uint64_t Fnv1a(const char* data, std::size_t n, std::uint64_t hash = 14695981039346656037ull);

class UploadSink {
 public:
  struct Upload {
    std::string method;
    std::string path;
    std::uint64_t body_bytes = 0;
    // From the form: one file part closed by the final delimiter.
    bool well_formed = false;
    std::string problem;  // why not
    std::string field_name;
    std::string file_name;
    std::uint64_t file_bytes = 0;
    std::uint64_t file_checksum = 0;  // Fnv1a of the file part's bytes
  };

  UploadSink();  // 127.0.0.1 on an ephemeral port
  ~UploadSink();
  UploadSink(const UploadSink&) = delete;
  UploadSink& operator=(const UploadSink&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Upload> Uploads() const;

 private:
  void Serve();
  void ServeOne(int fd);

  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::vector<Upload> uploads_;
  std::thread thread_;
};

}  // namespace testsupport
