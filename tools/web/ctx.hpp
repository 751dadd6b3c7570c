#pragma once
// Per-request context of the router (in the spirit of gin.Context): the request, its path
// parameters, the middleware chain position, a key-value store, an error list and the response
// being built. Buffered answers are sent by the server after the chain returns; streamed
// answers go to the client as they are written.
#include <any>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"
#include "tools/web/request.hpp"
#include "tools/web/response_sink.hpp"

namespace web {

class Ctx;
using Handler = std::function<void(Ctx&)>;
using HandlersChain = std::vector<Handler>;

inline constexpr std::string_view kContentTypeJSON = "application/json; charset=utf-8";
inline constexpr std::string_view kContentTypeText = "text/plain; charset=utf-8";

struct PathParam {
  std::string key;
  std::string value;  // decoded
};

class Ctx {
 public:
  Ctx(Request request, rt::Context context, ResponseSink* sink = nullptr);
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  // ---- request
  const Request& Req() const { return request_; }
  Request& MutableReq() { return request_; }
  const std::string& Method() const { return request_.method; }
  const std::string& Path() const { return request_.path; }
  const std::string& RawQuery() const { return request_.raw_query; }
  std::string_view GetHeader(std::string_view name) const { return request_.headers.Get(name); }
  const std::string& Body() const { return request_.body; }
  // The peer's IP address without the port (the socket address; forwarding headers are not trusted).
  std::string ClientIP() const;
  // Decoded query values; the first value of `key`, or empty.
  std::string Query(std::string_view key) const;
  std::optional<std::string> GetQuery(std::string_view key) const;
  std::vector<std::string> QueryArray(std::string_view key) const;

  // Path parameter of the matched route, decoded; empty when absent. For a catch-all
  // parameter the value starts with "/".
  std::string Param(std::string_view name) const;
  const std::vector<PathParam>& Params() const { return params_; }
  // The matched route pattern ("/api/v1/archive/:id/download"); empty when nothing matched.
  const std::string& FullPath() const { return full_path_; }

  // ---- request context: cancelled when the client goes away, when the server's base
  // context ends, and after the request is answered.
  const rt::Context& Context() const { return context_; }
  void SetContext(rt::Context context) { context_ = std::move(context); }

  // ---- chain
  void Next();
  void Abort();
  bool IsAborted() const;
  // Abort() and answer with a status only (an empty body; the answer counts as written) /
  // with a JSON body.
  void AbortWithStatus(int status);
  void AbortWithJSON(int status, std::string json);

  // ---- per-request store and errors
  void Set(std::string key, std::any value);
  const std::any* Get(std::string_view key) const;
  template <class T>
  const T* GetAs(std::string_view key) const {
    const std::any* v = Get(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }
  const std::map<std::string, std::any, std::less<>>& Keys() const { return keys_; }
  void Error(rt::Error err);
  const std::vector<rt::Error>& Errors() const { return errors_; }

  // ---- response
  // Sets the status of a not yet written answer (ignored once the head was sent).
  void Status(int status);
  // Sets a response header (replacing earlier values); an empty value deletes it.
  void Header(std::string key, std::string value);
  const Headers& ResponseHeaders() const { return response_headers_; }
  // Writes a whole answer. A second call appends to the body and keeps the first status.
  void Data(int status, std::string_view content_type, std::string_view bytes);
  void JSON(int status, std::string already_serialised_json);
  void String(int status, std::string_view text);
  // Whether a body or head has been produced (buffered or streamed).
  bool Written() const { return written_; }
  int ResponseStatus() const { return status_; }
  // Bytes of body written so far (buffered or streamed).
  std::size_t ResponseSize() const { return response_size_; }
  // The buffered body (what the server sends once the chain returns, unless streaming).
  const std::string& ResponseBody() const { return body_; }

  // ---- streaming
  // Sends status and headers at once and flushes them; afterwards WriteChunk sends body
  // bytes as they come. Fails when the client is gone or the answer was already started.
  rt::Status StartStream(int status, std::string_view content_type);
  rt::Status WriteChunk(std::string_view bytes);
  // The pieces as one stretch of body, so that a large part need not be copied next to the rest.
  rt::Status WriteChunk(std::initializer_list<std::string_view> pieces);
  rt::Status WriteChunk(std::span<const std::string_view> pieces) { return WritePieces(pieces); }
  rt::Status Flush();
  bool Streaming() const { return streaming_; }
  // Ends a streamed answer as failed: the connection closes without the body's proper end, so
  // the client sees an incomplete answer instead of a complete but short one.
  void BreakStream() { stream_broken_ = streaming_; }
  bool StreamBroken() const { return stream_broken_; }
  // True once the client has closed its side of the connection.
  bool ClientGone() const;

  // Every byte of body written from here on (buffered or streamed) is also passed to
  // `observer`; used by the request logger to capture response bodies. A streamed write that
  // fails meanwhile is wrapped in `failed_write` (when given), so the failure names the
  // capturing writer it went through.
  void SetResponseObserver(std::function<void(std::string_view)> observer, std::string failed_write = {}) {
    observer_ = std::move(observer);
    observer_failed_write_ = std::move(failed_write);
  }

  // ---- used by the router and the server
  void SetRoute(std::string full_path, std::vector<PathParam> params, const HandlersChain* chain);
  void SetChain(const HandlersChain* chain);
  // Runs the chain from the start.
  void Run();
  // Whether the handlers wrote anything at all (an empty 200 is still an answer).
  ResponseSink* Sink() const { return sink_; }

 private:
  void AppendBody(std::string_view bytes);
  rt::Status WritePieces(std::span<const std::string_view> pieces);
  void ParseQueryOnce() const;

  Request request_;
  rt::Context context_;
  ResponseSink* sink_;

  std::string full_path_;
  std::vector<PathParam> params_;
  const HandlersChain* chain_ = nullptr;
  std::ptrdiff_t index_ = -1;

  std::map<std::string, std::any, std::less<>> keys_;
  std::vector<rt::Error> errors_;

  int status_ = 200;
  Headers response_headers_;
  std::string body_;
  bool written_ = false;
  bool streaming_ = false;
  bool stream_broken_ = false;
  std::size_t response_size_ = 0;
  std::function<void(std::string_view)> observer_;
  std::string observer_failed_write_;

  mutable bool query_parsed_ = false;
  mutable std::vector<std::pair<std::string, std::string>> query_;
};

}  // namespace web
