#pragma once
// One accepted connection as the event loop keeps it. The loop owns it and all of its
// reading state; while a request runs on a worker, the worker writes to the socket and the
// loop touches only the members under `mu`.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tools/net/socket.hpp"
#include "tools/runtime/context.hpp"
#include "tools/web/request_parser.hpp"

namespace web::detail {

// Counts the connections of every server in the process while they hold their sockets.
struct OpenConnectionCount {
  OpenConnectionCount() { Total().fetch_add(1, std::memory_order_relaxed); }
  ~OpenConnectionCount() { Total().fetch_sub(1, std::memory_order_relaxed); }
  OpenConnectionCount(const OpenConnectionCount&) = delete;
  OpenConnectionCount& operator=(const OpenConnectionCount&) = delete;
  static std::atomic<std::size_t>& Total();
};

struct Connection {
  enum class Phase {
    kIdle,     // waiting for the first byte of a request
    kHead,     // reading the request line and headers
    kBody,     // reading the body
    kActive,   // the request is with a worker
    kClosing,  // answered by the server itself; the socket waits for the client to leave
    kClosed,   // released at the end of the loop's round
  };

  Connection(net::Socket s, std::string peer_address) : socket(std::move(s)), peer(std::move(peer_address)) {}

  // Marks the client gone and cancels the running request, if any.
  void ClientLeft() {
    std::lock_guard lk(mu);
    gone.store(true);
    if (cancel_request) (*cancel_request)();
  }
  // Attaches the running request's cancel; cancels at once when the client already left.
  // The function stays the caller's: it must outlive the matching UnwatchRequest.
  void WatchRequest(const rt::CancelFunc& cancel) {
    std::lock_guard lk(mu);
    if (gone.load()) cancel();
    cancel_request = &cancel;
  }
  // Cancels the running request, if any, without marking the client gone.
  void CancelRequest() {
    std::lock_guard lk(mu);
    if (cancel_request) (*cancel_request)();
  }
  // After this returns, ClientLeft no longer reaches the request.
  void UnwatchRequest() {
    std::lock_guard lk(mu);
    cancel_request = nullptr;
  }
  // The worker calls this before the answer's first byte; from then on the loop sends nothing.
  void StartAnswer() {
    std::lock_guard lk(write_mu);
    answer_started = true;
  }
  // From the loop: sends `interim` when the answer has not started and no write is under way;
  // true when it went out whole.
  bool SendBeforeAnswer(std::string_view interim);

  const net::Socket socket;
  const std::string peer;  // "ip:port"
  const OpenConnectionCount counted;

  // ---- the loop's own
  Phase phase = Phase::kIdle;
  bool served_before = false;  // a request has been answered on this connection
  bool input_pending = false;  // the socket may hold unread bytes
  bool peer_closed = false;    // the client's end of the stream was read
  std::string unparsed;        // bytes read but not yet parsed (a partial head, pipelining)
  std::optional<RequestParser> parser;
  rt::TimePoint deadline = rt::TimePoint::max();       // of the current phase
  rt::TimePoint read_deadline = rt::TimePoint::max();  // of the whole request (read_timeout)
  std::size_t discard_budget = 0;                      // kClosing: bytes still read and dropped so the answer survives
  std::size_t body_charge = 0;  // bytes of body being received, counted against the loop's budget
  bool probing = false;         // the loop asks whether a half-closed client is still there
  bool http11 = false;          // of the request with the worker: it may be sent interim answers
  std::size_t index = 0;        // position in the loop's list

  // ---- under the loop's returns lock: the loop saw input or a hang-up while the request ran,
  // so the worker's hand-back must wake the loop instead of waiting for its next round.
  bool wake_on_return = false;

  // ---- written by the worker before it hands the connection back: the client stopped reading,
  // so what is still queued for it is dropped and the connection reset instead of closed in
  // order (which would wait behind that data, and keep it, until the client read again).
  bool reset_on_close = false;

  // ---- shared with the worker
  std::mutex mu;
  const rt::CancelFunc* cancel_request = nullptr;
  std::atomic<bool> gone{false};
  // The client has closed its sending side: it may still read, but sends no further request.
  std::atomic<bool> half_closed{false};
  std::mutex write_mu;
  bool answer_started = false;  // under write_mu; false again before each request is handed over
};

}  // namespace web::detail
