#pragma once
// The client of the platform's file storage service. Every operation reaches the service
// through a discovery wrapper ("file-storage"), which looks its address up and refreshes it
// after failures to reach it. Uploads and downloads are streamed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/logging/ctx_logger.hpp"
#include "tools/remote/discovery-client/wrapper.hpp"
#include "tools/remote/http-client/client.hpp"
#include "tools/remote/storage-client/records.hpp"

namespace remote::storage_client {

// "file not found": a download of a file the service does not have; found through wrapping.
const rt::Error& ErrFileNotFound();

inline constexpr char kServiceName[] = "file-storage";

class Interface {
 public:
  virtual ~Interface() = default;
  // Any answer counts as healthy.
  virtual rt::Status HealthCheck(const rt::Context& ctx) = 0;
  virtual rt::Result<ResponseFileMeta> GetFileInfo(const rt::Context& ctx, const std::string& file_id) = 0;
  virtual rt::Result<ResponseFileMeta> PutFile(const rt::Context& ctx, const RequestPutFile& req) = 0;
  virtual rt::Result<ResponseFileMeta> PutFileTmp(const rt::Context& ctx, const RequestPutFileTmp& req) = 0;
  virtual rt::Status MakePermanent(const rt::Context& ctx, const std::string& file_id) = 0;
  virtual rt::Status MakeTmp(const rt::Context& ctx, const std::string& file_id, std::int64_t ttl_nanoseconds) = 0;
  virtual rt::Result<ResponseFileMeta> MoveToStaticStorage(const rt::Context& ctx,
                                                           const RequestMoveToStaticStorage& req) = 0;
  virtual rt::Result<ResponseFileMeta> SaveFileToBucket(const rt::Context& ctx, const std::string& file_id) = 0;
  virtual rt::Status Delete(const rt::Context& ctx, const std::string& file_id) = 0;
  virtual rt::Result<ResponseFileMeta> UnpackZip(const rt::Context& ctx, const std::string& file_id) = 0;
  // A missing file is ErrFileNotFound(), not retried.
  virtual rt::Result<Download> GetFromStorage(const rt::Context& ctx, const std::string& file_id, bool zip) = 0;
  virtual rt::Result<Download> GetFromStatic(const rt::Context& ctx, const std::string& path, bool zip) = 0;
};

class Client;
using ClientOption = std::function<void(Client&)>;
ClientOption ClientWithLogger(std::shared_ptr<logging::CtxLogger> logger);

class Client final : public Interface {
 public:
  // `module_name` is sent as Module-Name. Throws std::invalid_argument "is nil!" without an
  // HTTP client service or a discovery client: a wiring defect.
  Client(std::shared_ptr<http_client::HTTPClientService> http, std::shared_ptr<discovery_client::Interface> discovery,
         std::string module_name, const std::vector<ClientOption>& options = {});

  rt::Status HealthCheck(const rt::Context& ctx) override;
  rt::Result<ResponseFileMeta> GetFileInfo(const rt::Context& ctx, const std::string& file_id) override;
  rt::Result<ResponseFileMeta> PutFile(const rt::Context& ctx, const RequestPutFile& req) override;
  rt::Result<ResponseFileMeta> PutFileTmp(const rt::Context& ctx, const RequestPutFileTmp& req) override;
  rt::Status MakePermanent(const rt::Context& ctx, const std::string& file_id) override;
  rt::Status MakeTmp(const rt::Context& ctx, const std::string& file_id, std::int64_t ttl_nanoseconds) override;
  rt::Result<ResponseFileMeta> MoveToStaticStorage(const rt::Context& ctx,
                                                   const RequestMoveToStaticStorage& req) override;
  rt::Result<ResponseFileMeta> SaveFileToBucket(const rt::Context& ctx, const std::string& file_id) override;
  rt::Status Delete(const rt::Context& ctx, const std::string& file_id) override;
  rt::Result<ResponseFileMeta> UnpackZip(const rt::Context& ctx, const std::string& file_id) override;
  rt::Result<Download> GetFromStorage(const rt::Context& ctx, const std::string& file_id, bool zip) override;
  rt::Result<Download> GetFromStatic(const rt::Context& ctx, const std::string& path, bool zip) override;

 private:
  friend ClientOption ClientWithLogger(std::shared_ptr<logging::CtxLogger> logger);
  struct Call;
  enum class Outcome { kMeta, kNone, kStream };
  // What a route's answer gave.
  struct Answer {
    ResponseFileMeta meta;
    Download download;
  };
  rt::Result<Answer> Run(const rt::Context& ctx, Call call);

  std::shared_ptr<http_client::HTTPClientService> http_;
  std::string module_name_;
  std::shared_ptr<logging::CtxLogger> logger_;
  std::shared_ptr<discovery_client::DiscoveryWrapper> wrapper_;
};

std::shared_ptr<Client> NewClient(std::shared_ptr<http_client::HTTPClientService> http,
                                  std::shared_ptr<discovery_client::Interface> discovery, std::string module_name,
                                  const std::vector<ClientOption>& options = {});

}  // namespace remote::storage_client
