#pragma once
// The records of the file storage service's protocol.
#include <cstdint>
#include <memory>
#include <string>

#include "tools/json/record.hpp"
#include "tools/remote/http-client/request.hpp"
#include "tools/remote/http-client/response.hpp"

namespace remote::storage_client {

// A file as the storage service describes it.
struct ResponseFileMeta {
  std::string RelativePath = {};
  std::string Name = {};
  std::string OriginalName = {};
  std::string BucketName = {};
  bool IsDirectory = false;
  std::string CreateDate = {};  // RFC 3339
  bool IsTemporary = false;
  std::int64_t TimeToLiveNanoseconds = 0;
  static constexpr std::string_view kJsonName = "ResponseFileMeta";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("relative_path", &ResponseFileMeta::RelativePath),
                        json::Field("name", &ResponseFileMeta::Name),
                        json::Field("original_name", &ResponseFileMeta::OriginalName),
                        json::Field("bucket_name", &ResponseFileMeta::BucketName),
                        json::Field("is_directory", &ResponseFileMeta::IsDirectory),
                        json::Field("create_date", &ResponseFileMeta::CreateDate),
                        json::Field("is_temporary", &ResponseFileMeta::IsTemporary),
                        json::Field("time_to_live_nanoseconds", &ResponseFileMeta::TimeToLiveNanoseconds));
  }
  friend bool operator==(const ResponseFileMeta&, const ResponseFileMeta&) = default;
};

struct RequestPutFile {
  // The bytes to upload, read while they are sent. A retry after a failure that took none of
  // them reads from where the stream stands.
  std::shared_ptr<http_client::BodyReader> File = {};
  std::string Filename = {};
};

struct RequestPutFileTmp {
  RequestPutFile PutFile = {};
  std::int64_t TimeToLiveNanoseconds = 0;
};

struct RequestMoveToStaticStorage {
  std::string RelativeStaticPath = {};
  std::string BucketName = {};
  std::string FileName = {};
  static constexpr std::string_view kJsonName = "RequestMoveToStaticStorage";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("relative_static_path", &RequestMoveToStaticStorage::RelativeStaticPath),
                        json::Field("bucket_name", &RequestMoveToStaticStorage::BucketName),
                        json::Field("file_name", &RequestMoveToStaticStorage::FileName));
  }
};

struct RequestMakeTemporary {
  std::int64_t TimeToLiveNanoseconds = 0;
  static constexpr std::string_view kJsonName = "RequestMakeTemporary";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("TimeToLiveNanoseconds", &RequestMakeTemporary::TimeToLiveNanoseconds));
  }
};

// A file being downloaded: its bytes as they arrive (the caller closes the stream) and its
// length, -1 when the answer gives none.
struct Download {
  std::unique_ptr<http_client::ResponseBody> Body = {};
  std::int64_t ContentLength = -1;
};

}  // namespace remote::storage_client
