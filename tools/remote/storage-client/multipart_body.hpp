#pragma once
// A multipart form with one file part (and optional plain fields after it), produced while it
// is sent: the file is pulled piece by piece, so a file of any size passes through a buffer of
// the transport's size.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/remote/http-client/request.hpp"

namespace remote::storage_client {

class MultipartBody final : public http_client::BodyReader {
 public:
  // `fields` follow the file part, in order.
  MultipartBody(std::string boundary, std::string field_name, std::string file_name,
                std::shared_ptr<http_client::BodyReader> file,
                std::vector<std::pair<std::string, std::string>> fields = {});

  rt::Result<std::size_t> Read(const rt::Context& ctx, char* dst, std::size_t n) override;

  // "multipart/form-data; boundary=..."
  std::string ContentType() const;
  // Bytes taken from the file so far.
  std::uint64_t FileBytesRead() const { return file_bytes_; }
  // Starts the form again for another attempt; only while no file byte was taken, since the
  // file cannot be read twice.
  void Rewind();

 private:
  std::string boundary_;
  std::string head_;  // the file part's header
  std::string tail_;  // the plain fields and the closing boundary
  std::shared_ptr<http_client::BodyReader> file_;
  std::size_t head_pos_ = 0;
  std::size_t tail_pos_ = 0;
  bool file_done_ = false;
  std::uint64_t file_bytes_ = 0;
};

// 60 random hexadecimal digits.
std::string RandomBoundary();

}  // namespace remote::storage_client
