/*
 * Resolves host names for stream sockets with getaddrinfo and copies each result into a
 * self-contained Endpoint. The context-aware overload first tries a numeric conversion, which
 * never blocks. Only when that reports EAI_NONAME does it start a detached thread for the real
 * lookup. The thread and the caller share a PendingLookup, and the caller waits on its eventfd
 * together with the context. A global counter caps how many such threads run at once.
 */
#include "tools/net/resolve.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "tools/net/wait.hpp"

namespace net {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

// One getaddrinfo call; `extra_flags` adds AI_NUMERICHOST for the no-lookup attempt.
rt::Result<std::vector<Endpoint>> Lookup(const std::string& host, std::uint16_t port, Purpose purpose, int extra_flags,
                                         int* gai_code = nullptr) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV because the service is always a decimal port string; AI_PASSIVE for listening,
  // so that a null node yields wildcard addresses.
  hints.ai_flags = AI_NUMERICSERV | extra_flags | (purpose == Purpose::kListen ? AI_PASSIVE : 0);
  addrinfo* raw = nullptr;
  const std::string service = std::to_string(port);
  // Only a listening lookup turns an empty host into a null node; for connecting, the empty string
  // is passed as it is.
  const char* node = host.empty() && purpose == Purpose::kListen ? nullptr : host.c_str();
  if (const int rc = ::getaddrinfo(node, service.c_str(), &hints, &raw); rc != 0) {
    if (gai_code != nullptr) *gai_code = rc;
    return rt::Fail(::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
  std::vector<Endpoint> out;
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    // Entries whose address would not fit in sockaddr_storage are skipped, so the memcpy below
    // cannot overrun.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint e;
    e.family = a->ai_family;
    e.socktype = a->ai_socktype;
    e.protocol = a->ai_protocol;
    std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
    e.length = a->ai_addrlen;
    out.push_back(e);
  }
  return out;
}

// The caller increments this before starting a thread. The thread decrements it when it ends, and
// the caller does so itself on every failed start.
std::atomic<int> lookups_in_flight{0};

// What the lookup thread and its caller share; whoever lets go last frees it.
struct PendingLookup {
  // The eventfd is non-blocking; the thread writes 1 to it once the result is stored, which makes
  // it readable for Wait. A negative value means creation failed, and the caller checks for it.
  explicit PendingLookup() : ready(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~PendingLookup() {
    if (ready >= 0) ::close(ready);
  }
  PendingLookup(const PendingLookup&) = delete;
  PendingLookup& operator=(const PendingLookup&) = delete;

  const int ready;
  std::mutex mu;
  std::optional<rt::Result<std::vector<Endpoint>>> result;
};

}  // namespace

rt::Result<std::vector<Endpoint>> Resolve(const std::string& host, std::uint16_t port, Purpose purpose) {
  return Lookup(host, port, purpose, 0);
}

rt::Result<std::vector<Endpoint>> Resolve(const rt::Context& ctx, const std::string& host, std::uint16_t port,
                                          Purpose purpose) {
  if (ctx.Done()) return rt::Fail(ctx.Err());
  int code = 0;
  auto numeric = Lookup(host, port, purpose, AI_NUMERICHOST, &code);
  // A numeric host, or any failure other than EAI_NONAME, returns here without a thread;
  // EAI_NONAME means the host is a name.
  if (numeric || code != EAI_NONAME) return numeric;

  // fetch_add returns the old count: with 64 lookups running, the 65th sees 64 and backs out,
  // undoing its own increment.
  if (lookups_in_flight.fetch_add(1) >= kMaxLookupsInFlight) {
    lookups_in_flight.fetch_sub(1);
    return rt::Fail("too many name lookups in progress");
  }
  // Shared ownership lets the detached thread outlive this call; its copy keeps the eventfd and
  // the result alive after an early return by the caller.
  auto pending = std::make_shared<PendingLookup>();
  if (pending->ready < 0) {
    lookups_in_flight.fetch_sub(1);
    return rt::Fail(std::string("eventfd: ") + std::strerror(errno));
  }
  try {
    // Detached on purpose: a lookup blocked on a silent name server cannot be interrupted, and
    // joining it would hand that wait back to the caller (or to shutdown). The thread owns its
    // share of the state and touches nothing else.
    std::thread([pending, host, port, purpose] {
      // A plain lookup without AI_NUMERICHOST; host is captured by value because the caller's
      // string may be gone by the time this runs.
      auto r = Lookup(host, port, purpose, 0);
      {
        std::lock_guard lock(pending->mu);
        pending->result = std::move(r);
      }
      const std::uint64_t one = 1;
      // The result is stored under the lock before this write, so once the eventfd is readable the
      // caller always finds a value.
      [[maybe_unused]] auto n = ::write(pending->ready, &one, sizeof one);
      lookups_in_flight.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& e) {
    lookups_in_flight.fetch_sub(1);
    return rt::Fail(std::string("starting a name lookup: ") + e.what());
  }
  // No deadline of its own, so only the context bounds this wait; on failure the thread keeps
  // running and its answer is dropped.
  if (auto st = Wait(ctx, pending->ready, POLLIN); !st) return rt::Fail(st.error());
  std::lock_guard lock(pending->mu);
  return std::move(*pending->result);
}

std::string JoinHostPort(const std::string& host, std::uint16_t port) {
  // Any colon marks IPv6: "::1" with port 80 gives "[::1]:80", while "localhost" with port 80
  // gives "localhost:80".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace net
