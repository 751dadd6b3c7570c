/*
 * Builds a multipart form body while it is read. The constructor renders the file part's header
 * and the tail (the plain fields and the closing boundary) as strings, and Read hands out the
 * header first, then the file's pieces straight from its reader, then the tail. Rewind restarts
 * the header and the tail only while no file byte has been taken.
 */
#include "tools/remote/storage-client/multipart_body.hpp"

#include <cstring>
#include <random>

namespace remote::storage_client {
namespace {

// Quotes and backslashes in a form's names are escaped, as form writers generally do.
std::string EscapeQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    // A backslash is escaped as well as a quote, so a name ending in a backslash cannot end the
    // quoted value early.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::size_t CopyFrom(const std::string& from, std::size_t& pos, char* dst, std::size_t n) {
  // Returns 0 once the string is used up; after the tail this 0 is the end of the whole body.
  const std::size_t take = std::min(n, from.size() - pos);
  std::memcpy(dst, from.data() + pos, take);
  pos += take;
  return take;
}

}  // namespace

std::string RandomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string out;
  out.reserve(60);
  // The random value is masked to its low 4 bits, which picks one of the 16 hex digits.
  for (int i = 0; i < 60; ++i) out += kHex[device() & 15];
  return out;
}

MultipartBody::MultipartBody(std::string boundary, std::string field_name, std::string file_name,
                             std::shared_ptr<http_client::BodyReader> file,
                             std::vector<std::pair<std::string, std::string>> fields)
    : boundary_(std::move(boundary)), file_(std::move(file)) {
  head_ = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + EscapeQuotes(field_name) +
          "\"; filename=\"" + EscapeQuotes(file_name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  for (const auto& [name, value] : fields) {
    tail_ += "\r\n--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + EscapeQuotes(name) + "\"\r\n\r\n" +
             value;
  }
  tail_ += "\r\n--" + boundary_ + "--\r\n";
  // Without a file, the form is just an empty file part followed by the tail.
  if (!file_) file_done_ = true;
}

void MultipartBody::Rewind() {
  // Once file bytes have gone out, the positions are left as they are, so a retry would carry on
  // mid-body.
  if (file_bytes_ > 0) return;
  head_pos_ = 0;
  tail_pos_ = 0;
  file_done_ = file_ == nullptr;
}

std::string MultipartBody::ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

rt::Result<std::size_t> MultipartBody::Read(const rt::Context& ctx, char* dst, std::size_t n) {
  if (head_pos_ < head_.size()) return CopyFrom(head_, head_pos_, dst, n);
  if (!file_done_) {
    auto got = file_->Read(ctx, dst, n);
    // An error is passed up without marking the file done or counting bytes.
    if (!got) return got;
    if (*got > 0) {
      file_bytes_ += *got;
      return got;
    }
    // The file's end falls through to the tail in the same call, so no 0 is returned between the
    // file and the tail.
    file_done_ = true;
  }
  return CopyFrom(tail_, tail_pos_, dst, n);
}

}  // namespace remote::storage_client
