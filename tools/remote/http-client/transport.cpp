/*
 * Carries out one exchange on a pooled or freshly dialed connection: RoundTrip checks the URL and
 * headers, writes the request, reads the answer's head and returns. The body is then read through
 * ConnectionBody, which holds the pool and key and hands the connection back once the body is read
 * to its end; a dropped or failed body discards the connection.
 */
#include "tools/remote/http-client/transport.hpp"

#include "tools/http-client-wire/answer_reader.hpp"
#include "tools/remote/http-client/conn_pool.hpp"
#include "tools/remote/http-client/connection.hpp"
#include "tools/remote/http-client/error_texts.hpp"

namespace remote::http_client {
namespace {

// The body of an answer, read from its connection; the connection goes back to the pool once
// the body has been read to its end.
class ConnectionBody final : public ResponseBody {
 public:
  ConnectionBody(std::unique_ptr<Connection> conn, std::shared_ptr<ConnPool> pool, std::string key, rt::Context ctx)
      : conn_(std::move(conn)), pool_(std::move(pool)), key_(std::move(key)), ctx_(std::move(ctx)) {}
  // Dropping the body closes it, so an unfinished body never returns its connection to the pool.
  ~ConnectionBody() override { (void)Close(); }

  rt::Result<std::size_t> Read(char* dst, std::size_t n) override {
    // After Close, reads fail; after a normal release, the body just keeps reporting its end with
    // 0.
    if (!conn_) return closed_ ? rt::Fail(error_texts::kBodyClosed) : rt::Result<std::size_t>(0);
    auto got = conn_->ReadBody(ctx_, dst, n);
    if (!got) {
      // After a read error the connection's state is unknown, so it is discarded rather than
      // pooled.
      conn_.reset();
      return got;
    }
    // The connection is released on the last piece itself when it knows the body is done, so the
    // pool gets it back without waiting for a further read that returns 0.
    if (*got == 0 || conn_->BodyDone()) Release();
    return got;
  }

  rt::Status Close() override {
    closed_ = true;
    conn_.reset();  // unread rest: the connection cannot be reused
    return {};
  }

 private:
  void Release() {
    if (conn_ && conn_->Reusable()) pool_->Put(key_, std::move(conn_));
    conn_.reset();
  }

  std::unique_ptr<Connection> conn_;
  std::shared_ptr<ConnPool> pool_;
  std::string key_;
  // The request's context, so reading the body stays bounded by it.
  rt::Context ctx_;
  bool closed_ = false;
};

}  // namespace

NetworkTransport::NetworkTransport(TransportSettings settings)
    : settings_(settings), pool_(std::make_shared<ConnPool>(settings.max_idle_per_host, settings.idle_timeout)) {}

std::size_t NetworkTransport::IdleConnections(const std::string& url) const {
  auto target = ParseTarget(url);
  // An unparseable URL has no pool key and counts 0.
  return target ? pool_->IdleCount(target->PoolKey()) : 0;
}

rt::Result<Response> NetworkTransport::RoundTrip(Request& req) {
  auto target = ParseTarget(req.url);
  if (!target) return rt::Fail(target.error());
  // Headers are checked before any dialing, so a bad header fails even for an unreachable
  // destination.
  if (auto st = CheckHeaders(req.headers); !st) return rt::Fail(st.error());
  const std::string key = target->PoolKey();
  const bool head_request = req.method == "HEAD";

  // A parked connection may have been closed by the server meanwhile; what was sent on it is
  // sent again on a fresh one, unless part of a streamed body is gone already (the one rule
  // every client follows).
  for (int attempt = 0;; ++attempt) {
    if (req.ctx.Done()) return rt::Fail(req.ctx.Err());
    // Only the first attempt may take a parked connection; every later attempt dials anew.
    std::unique_ptr<Connection> conn = attempt == 0 ? pool_->Get(key) : nullptr;
    const bool reused = conn != nullptr;
    if (!conn) {
      const net::StreamOptions options{.host = target->host,
                                       .port = target->port,
                                       .tls = target->tls,
                                       .skip_verify = false,
                                       .dial_timeout = settings_.dial_timeout,
                                       .io_timeout = std::chrono::milliseconds(0)};
      auto stream = net::DialStream(req.ctx, options);
      if (!stream) return rt::Fail(stream.error());
      conn = std::make_unique<Connection>(std::move(*stream));
    }
    auto written = conn->WriteRequest(req, *target);
    // True while body_bytes_read is 0, meaning nothing has been pulled from the request's body
    // yet.
    const bool body_intact = written.body_bytes_read == 0;
    if (!written.status) {
      if (http_client_wire::SendAgainOnFreshConnection(reused, conn->AnswerStarted(), body_intact, req.ctx)) continue;
      return rt::Fail(written.status.error());
    }
    auto head = conn->ReadHead(req.ctx, head_request);
    if (!head) {
      if (http_client_wire::SendAgainOnFreshConnection(reused, conn->AnswerStarted(), body_intact, req.ctx)) continue;
      return rt::Fail(head.error());
    }
    Response resp;
    resp.status_code = head->status_code;
    // For example, 404 with reason "Not Found" gives "404 Not Found".
    resp.status = std::to_string(head->status_code) + " " + head->reason;
    resp.headers = std::move(head->headers);
    resp.content_length = head->content_length;
    // When the head already completes the answer, the connection is pooled now and the caller gets
    // an empty body.
    if (conn->BodyDone()) {
      if (conn->Reusable()) pool_->Put(key, std::move(conn));
      resp.body = MemoryBody({});
    } else {
      resp.body = std::make_unique<ConnectionBody>(std::move(conn), pool_, key, req.ctx);
    }
    return resp;
  }
}

}  // namespace remote::http_client
