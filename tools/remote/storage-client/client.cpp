/*
 * Implements the file storage client. Each public operation fills a Call with its method, path,
 * body or upload, how to read the answer, and its error texts, then hands it to Run. Run gives the
 * discovery wrapper a callback that receives the service's base URL. The callback builds the URL,
 * sets headers, sends the request through the HTTP client and writes what the response yields into
 * Run's Answer, which it holds by reference. Its retry flag tells the wrapper whether a failed
 * attempt may go again.
 */
#include "tools/remote/storage-client/client.hpp"

#include <stdexcept>

#include "tools/plugin-protocol/authentication.hpp"
#include "tools/remote/http-client/url.hpp"
#include "tools/remote/storage-client/error_texts.hpp"
#include "tools/remote/storage-client/multipart_body.hpp"

namespace remote::storage_client {

// The function-local static is built on the first call, and the same object is returned every time
// after that, so wrapped errors can be matched against it.
const rt::Error& ErrFileNotFound() {
  static const rt::Error kErr = rt::Error::New(error_texts::kFileNotFound);
  return kErr;
}

// Options run in the constructor before the discovery wrapper is built, so the chosen logger
// reaches the wrapper too. A null logger keeps the default.
ClientOption ClientWithLogger(std::shared_ptr<logging::CtxLogger> logger) {
  return [logger = std::move(logger)](Client& c) {
    if (logger) c.logger_ = logger;
  };
}

// One storage route: how to ask, what to make of the answer, and the texts of its failures.
struct Client::Call {
  std::string method;
  std::string path;
  http_client::QueryPairs query = {};
  bool identity = true;  // Module-Name and Authentication headers
  std::string content_type = {};
  std::string body = {};
  std::shared_ptr<MultipartBody> upload = nullptr;
  // Selects how Run reads a successful answer: kMeta decodes JSON file metadata, kNone reads the
  // body and discards it, and kStream hands the open body to the caller.
  Outcome outcome = Outcome::kNone;
  // Prefix for failures that happen before a usable answer (URL, transport, body read or JSON
  // decode). These failures may be retried.
  const char* request_failed = "";
  const char* status_failed = nullptr;  // none: any answer is a success
  // Prefix wrapped around whatever error the discovery wrapper finally returns.
  const char* do_failed = "";
  // Read only when status_failed is set. A 404 then becomes ErrFileNotFound() instead of a status
  // error.
  bool missing_on_404 = false;
};

Client::Client(std::shared_ptr<http_client::HTTPClientService> http,
               std::shared_ptr<discovery_client::Interface> discovery, std::string module_name,
               const std::vector<ClientOption>& options)
    : http_(std::move(http)), module_name_(std::move(module_name)), logger_(logging::DefaultLogger()) {
  if (!http_ || !discovery) throw std::invalid_argument(error_texts::kNil);
  // The options must run before wrapper_ is built, because the wrapper receives logger_ at
  // construction; in the other order it would keep the default logger.
  for (const auto& option : options) option(*this);
  wrapper_ = discovery_client::NewDiscoveryWrapper(std::move(discovery), kServiceName,
                                                   {discovery_client::DiscoveryWithLogger(logger_)});
}

std::shared_ptr<Client> NewClient(std::shared_ptr<http_client::HTTPClientService> http,
                                  std::shared_ptr<discovery_client::Interface> discovery, std::string module_name,
                                  const std::vector<ClientOption>& options) {
  return std::make_shared<Client>(std::move(http), std::move(discovery), std::move(module_name), options);
}

// Sends one Call through the discovery wrapper and returns what the callback stored in result. A
// failure from the wrapper is wrapped with do_failed.
rt::Result<Client::Answer> Client::Run(const rt::Context& ctx, Call call) {
  Answer result;
  auto callback = [&](const rt::Context& cctx, const std::string& base) -> discovery_client::CallbackResult {
    // Each attempt restarts the multipart stream, because an earlier attempt may have consumed
    // part of it.
    if (call.upload) call.upload->Rewind();
    // A request that failed before its answer may go again with a fresh address, unless part
    // of an upload is gone already: sent again, the file would arrive without its beginning.
    auto request_failed = [&](const rt::Error& err) {
      // FileBytesRead() is read when the failure happens, after this attempt's Rewind(), so it
      // counts only what this attempt read.
      const bool repeatable = !call.upload || call.upload->FileBytesRead() == 0;
      return discovery_client::CallbackResult{.retry = repeatable, .err = rt::Error::Wrap(err, call.request_failed)};
    };
    // A discovered base that does not parse counts as a failure before any answer. It stays
    // retryable because nothing has been sent.
    auto url = http_client::RouteUrl(base, call.path, call.query);
    if (!url) return request_failed(url.error());
    http_client::Request req{.ctx = cctx, .method = call.method, .url = std::move(*url), .body = call.body};
    if (call.identity) {
      req.headers.Set("Module-Name", module_name_);
      // If the context has no authenticated user, the header is still sent, with an empty value.
      const auto* user = plugin_protocol::AuthenticationFromContext(cctx);
      req.headers.Set("Authentication", user ? user->ToBase64() : std::string());
    }
    // An upload streams through body_reader and takes its Content-Type from the multipart body, so
    // call.content_type has no effect on uploads.
    if (call.upload) {
      req.body_reader = call.upload;
      req.headers.Set("Content-Type", call.upload->ContentType());
    } else if (!call.content_type.empty()) {
      req.headers.Set("Content-Type", call.content_type);
    }

    auto resp = http_->GetClient()->Do(std::move(req));
    if (!resp) return request_failed(resp.error());
    // Routes without status_failed skip this check entirely, so on the health route a 503 still
    // returns success.
    if (call.status_failed != nullptr && resp->status_code != 200) {
      // The 404 body is closed unread, and the caller receives the shared ErrFileNotFound() object
      // without retry.
      if (call.missing_on_404 && resp->status_code == 404) {
        (void)resp->body->Close();
        return {.retry = false, .err = ErrFileNotFound()};
      }
      // A download's failure leaves its body unread.
      std::string text;
      if (call.outcome == Outcome::kStream) {
        (void)resp->body->Close();
      } else {
        // If the body cannot be read, the message gets an empty text and the status error is kept.
        text = resp->ReadAll().value_or(std::string());
      }
      // The message joins kStatusCode, the status text, kResponse and the body, and is wrapped
      // under the route's status_failed text. Status failures are never retried.
      const std::string message = error_texts::kStatusCode + resp->status + error_texts::kResponse + text;
      return {.retry = false, .err = rt::Error::Wrap(rt::Error::New(message), call.status_failed)};
    }
    switch (call.outcome) {
      case Outcome::kMeta: {
        // A body that cannot be read, or cannot be decoded as ResponseFileMeta, goes through
        // request_failed and so may be retried at another address.
        auto text = resp->ReadAll();
        if (!text) return request_failed(text.error());
        ResponseFileMeta meta;
        if (auto st = json::Unmarshal(*text, meta); !st) return request_failed(st.error());
        result.meta = std::move(meta);
        break;
      }
      case Outcome::kNone:
        (void)resp->ReadAll();
        break;
      case Outcome::kStream:
        // The body moves into the Download unread, so closing it becomes the job of whoever
        // receives the Download.
        result.download = Download{.Body = std::move(resp->body), .ContentLength = resp->content_length};
        break;
    }
    return {};
  };
  // On success, result holds what the callback last wrote into it.
  if (auto st = wrapper_->Do(ctx, callback); !st) return rt::Fail(rt::Error::Wrap(st.error(), call.do_failed));
  return result;
}

// Sends no identity headers and sets no status_failed, so it fails only when no answer arrives at
// all.
rt::Status Client::HealthCheck(const rt::Context& ctx) {
  auto r = Run(ctx, {.method = "GET",
                     .path = "api/health-check",
                     .identity = false,
                     .request_failed = error_texts::kHealthCheckGet,
                     .do_failed = error_texts::kHealthCheckDo});
  if (!r) return rt::Fail(r.error());
  return {};
}

// file_id is appended to the path as given. RouteUrl escapes any character a path cannot hold, so
// a "?" inside it stays part of the path.
rt::Result<ResponseFileMeta> Client::GetFileInfo(const rt::Context& ctx, const std::string& file_id) {
  auto r = Run(ctx, {.method = "GET",
                     .path = "api/module/v1/storage-meta/" + file_id,
                     .outcome = Outcome::kMeta,
                     .request_failed = error_texts::kGetFileInfoGet,
                     .status_failed = error_texts::kGetFileInfoResponse,
                     .do_failed = error_texts::kGetFileInfoDo});
  if (!r) return rt::Fail(r.error());
  return std::move(r->meta);
}

// A new multipart body with a fresh random boundary and the field name "file" is built for each
// call; Run rewinds it before every attempt.
rt::Result<ResponseFileMeta> Client::PutFile(const rt::Context& ctx, const RequestPutFile& req) {
  auto r = Run(ctx, {.method = "PUT",
                     .path = "api/module/v1/persistent-storage",
                     .upload = std::make_shared<MultipartBody>(RandomBoundary(), "file", req.Filename, req.File),
                     .outcome = Outcome::kMeta,
                     .request_failed = error_texts::kPutFilePut,
                     .status_failed = error_texts::kPutFileResponse,
                     .do_failed = error_texts::kPutFileDo});
  if (!r) return rt::Fail(r.error());
  return std::move(r->meta);
}

rt::Result<ResponseFileMeta> Client::PutFileTmp(const rt::Context& ctx, const RequestPutFileTmp& req) {
  // The time to live is sent as an extra multipart form value in decimal nanoseconds. This route
  // also sends no identity headers.
  auto upload =
      std::make_shared<MultipartBody>(RandomBoundary(), "file", req.PutFile.Filename, req.PutFile.File,
                                      std::vector<std::pair<std::string, std::string>>{
                                          {"time_to_live_nanoseconds", std::to_string(req.TimeToLiveNanoseconds)}});
  auto r = Run(ctx, {.method = "PUT",
                     .path = "api/module/v1/storage",
                     .identity = false,
                     .upload = std::move(upload),
                     .outcome = Outcome::kMeta,
                     .request_failed = error_texts::kPutFileTmpPut,
                     .status_failed = error_texts::kPutFileTmpResponse,
                     .do_failed = error_texts::kPutFileTmpDo});
  if (!r) return rt::Fail(r.error());
  return std::move(r->meta);
}

rt::Status Client::MakePermanent(const rt::Context& ctx, const std::string& file_id) {
  auto r = Run(ctx, {.method = "POST",
                     .path = "api/module/v1/storage/make-permanent/" + file_id,
                     .request_failed = error_texts::kMakePermanentPost,
                     .status_failed = error_texts::kMakePermanentResponse,
                     .do_failed = error_texts::kMakePermanentDo});
  if (!r) return rt::Fail(r.error());
  return {};
}

// The TTL travels in a JSON body built from RequestMakeTemporary, sent as UTF-8 JSON.
rt::Status Client::MakeTmp(const rt::Context& ctx, const std::string& file_id, std::int64_t ttl_nanoseconds) {
  auto r = Run(ctx, {.method = "POST",
                     .path = "api/module/v1/storage/make-temporary/" + file_id,
                     .content_type = "application/json; charset=utf-8",
                     .body = json::Marshal(RequestMakeTemporary{.TimeToLiveNanoseconds = ttl_nanoseconds}),
                     .request_failed = error_texts::kMakeTmpPost,
                     .status_failed = error_texts::kMakeTmpResponse,
                     .do_failed = error_texts::kMakeTmpDo});
  if (!r) return rt::Fail(r.error());
  return {};
}

// RelativeStaticPath goes into the URL path, and it is also marshalled into the JSON body together
// with the rest of req.
rt::Result<ResponseFileMeta> Client::MoveToStaticStorage(const rt::Context& ctx,
                                                         const RequestMoveToStaticStorage& req) {
  auto r = Run(ctx, {.method = "POST",
                     .path = "api/module/v1/storage/move-to-static/" + req.RelativeStaticPath,
                     .content_type = "application/json",
                     .body = json::Marshal(req),
                     .outcome = Outcome::kMeta,
                     .request_failed = error_texts::kMoveToStaticStoragePost,
                     .status_failed = error_texts::kMoveToStaticStorageResponse,
                     .do_failed = error_texts::kMoveToStaticStorageDo});
  if (!r) return rt::Fail(r.error());
  return std::move(r->meta);
}

rt::Result<ResponseFileMeta> Client::SaveFileToBucket(const rt::Context& ctx, const std::string& file_id) {
  auto r = Run(ctx, {.method = "POST",
                     .path = "api/module/v1/storage/save-to-bucket/" + file_id,
                     .outcome = Outcome::kMeta,
                     .request_failed = error_texts::kSaveFileToBucketPost,
                     .status_failed = error_texts::kSaveFileToBucketResponse,
                     .do_failed = error_texts::kSaveFileToBucketDo});
  if (!r) return rt::Fail(r.error());
  return std::move(r->meta);
}

rt::Status Client::Delete(const rt::Context& ctx, const std::string& file_id) {
  auto r = Run(ctx, {.method = "DELETE",
                     .path = "api/module/v1/storage/" + file_id,
                     .request_failed = error_texts::kDeleteDelete,
                     .status_failed = error_texts::kDeleteResponse,
                     .do_failed = error_texts::kDeleteDo});
  if (!r) return rt::Fail(r.error());
  return {};
}

rt::Result<ResponseFileMeta> Client::UnpackZip(const rt::Context& ctx, const std::string& file_id) {
  auto r = Run(ctx, {.method = "POST",
                     .path = "api/module/v1/storage/unpack/" + file_id,
                     .outcome = Outcome::kMeta,
                     .request_failed = error_texts::kUnpackZipPost,
                     .status_failed = error_texts::kUnpackZipResponse,
                     .do_failed = error_texts::kUnpackZipDo});
  if (!r) return rt::Fail(r.error());
  return std::move(r->meta);
}

// zip becomes the query pair zip=true or zip=false. A 404 yields ErrFileNotFound(); any other
// status that is not 200 closes the body and fails without its text.
rt::Result<Download> Client::GetFromStorage(const rt::Context& ctx, const std::string& file_id, bool zip) {
  auto r = Run(ctx, {.method = "GET",
                     .path = "api/module/v1/storage/" + file_id,
                     .query = {{"zip", zip ? "true" : "false"}},
                     .outcome = Outcome::kStream,
                     .request_failed = error_texts::kGetGet,
                     .status_failed = error_texts::kGetResponse,
                     .do_failed = error_texts::kGetDo,
                     .missing_on_404 = true});
  if (!r) return rt::Fail(r.error());
  return std::move(r->download);
}

// Unlike GetFromStorage, a 404 here is an ordinary status error, not ErrFileNotFound().
rt::Result<Download> Client::GetFromStatic(const rt::Context& ctx, const std::string& path, bool zip) {
  auto r = Run(ctx, {.method = "GET",
                     .path = "api/module/v1/static/" + path,
                     .query = {{"zip", zip ? "true" : "false"}},
                     .outcome = Outcome::kStream,
                     .request_failed = error_texts::kGetFromStaticGet,
                     .status_failed = error_texts::kGetFromStaticResponse,
                     .do_failed = error_texts::kGetFromStaticDo});
  if (!r) return rt::Fail(r.error());
  return std::move(r->download);
}

}  // namespace remote::storage_client
