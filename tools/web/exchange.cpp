#include "tools/web/exchange.hpp"

#include "tools/runtime/scope_exit.hpp"
#include "tools/web/connection_sink.hpp"
#include "tools/web/response_head.hpp"
#include "tools/web/socket_write.hpp"

namespace web::detail {
namespace {

// Sends a buffered answer; false when the connection cannot be reused.
bool WriteBuffered(Connection& conn, const ExchangeEnv& env, const Request& req, const Ctx& c, bool keep_alive) {
  Headers h = c.ResponseHeaders();
  h.Del("Transfer-Encoding");
  const bool body_allowed = StatusAllowsBody(c.ResponseStatus());
  if (body_allowed) {
    h.Set("Content-Length", std::to_string(c.ResponseBody().size()));
  } else {
    h.Del("Content-Length");
  }
  if (!keep_alive) {
    h.Set("Connection", "close");
  } else if (req.version == 10) {
    h.Set("Connection", "keep-alive");
  }
  const std::string head = SerializeHead(req.version, c.ResponseStatus(), h);
  conn.StartAnswer();
  const std::string_view body =
      (body_allowed && req.method != "HEAD") ? std::string_view(c.ResponseBody()) : std::string_view{};
  auto written = WriteAll(env.stop, conn.socket.Get(), {head, body}, conn.peer, env.write_stall);
  if (!written && written.error().Is(ClientStoppedReading())) conn.reset_on_close = true;
  return written.has_value() && keep_alive;
}

}  // namespace

bool RunExchange(Connection& conn, Request request, bool keep_alive, const ExchangeEnv& env) {
  auto [req_ctx, cancel] = rt::WithCancel(env.base);
  // Ends the request's context on every way out; the connection only borrows the function
  // while the handler runs.
  rt::ScopeExit cancel_on_exit([&cancel] { cancel(); });
  request.remote_addr = conn.peer;
  const bool head_only = request.method == "HEAD";
  ConnectionSink sink(conn, env.stop, env.write_stall, request.version, head_only);
  Ctx c(std::move(request), req_ctx, &sink);
  conn.WatchRequest(cancel);
  try {
    (*env.handler)(c);
  } catch (...) {
    // The recovery middleware answers handler failures; one that escapes the chain leaves
    // the connection in an unknown state, so it is answered (when still possible) and closed.
    conn.UnwatchRequest();
    if (!sink.HeadWritten()) {
      conn.StartAnswer();
      const std::string answer = SerializeClosingAnswer(500);
      (void)WriteAll(env.stop, conn.socket.Get(), {answer}, conn.peer, env.write_stall);
    }
    return false;
  }
  conn.UnwatchRequest();
  // Something ended the request while its handler ran (the client left or stopped reading,
  // the server is torn down): a stream it was writing is cut, whatever the handler made of
  // that, so it must not get the end that would make it look whole.
  const bool cut = req_ctx.Done();

  // A peer that only half-closed reads its answer like any other; it sends no further request,
  // so the connection ends after the answer.
  keep_alive = keep_alive && !env.closing->load() && !sink.ClientGone() && !conn.half_closed.load();
  if (c.Streaming()) return !cut && !c.StreamBroken() && sink.Finish() && keep_alive;
  return WriteBuffered(conn, env, c.Req(), c, keep_alive);
}

}  // namespace web::detail
