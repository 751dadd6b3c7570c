#pragma once
// One request and its answer, run on a worker thread: the handler chain, then the buffered
// answer or the end of the streamed one.
#include <atomic>
#include <chrono>

#include "tools/runtime/context.hpp"
#include "tools/web/connection.hpp"
#include "tools/web/ctx.hpp"

namespace web::detail {

struct ExchangeEnv {
  const Handler* handler;
  rt::Context base;                          // every request context derives from it
  rt::Context stop;                          // ends writes that wait: the server is torn down
  const std::atomic<bool>* closing;          // true once the server shuts down: no more keep-alive
  std::chrono::milliseconds write_stall{0};  // ServerOptions::write_stall_timeout
};

// Returns whether the connection can carry another request.
bool RunExchange(Connection& conn, Request request, bool keep_alive, const ExchangeEnv& env);

}  // namespace web::detail
