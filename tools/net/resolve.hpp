#pragma once
// Name resolution for stream sockets, in the order the resolver prefers.
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace net {

struct Endpoint {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  sockaddr_storage address{};
  socklen_t length = 0;

  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&address); }
};

enum class Purpose { kConnect, kListen };

// `host` is a name or an address, IPv6 without brackets; empty for kListen means every
// interface. The error text is the resolver's own ("Name or service not known").
rt::Result<std::vector<Endpoint>> Resolve(const std::string& host, std::uint16_t port, Purpose purpose);

// The same under a context, for lookups a caller triggers: a numeric address is converted at
// once; a name is looked up on a thread of its own, so a caller that leaves (or a deadline that
// passes) returns at once with ctx.Err() even while the system resolver waits on a silent name
// server. That lookup cannot be interrupted; it ends by the resolver's own time limits and its
// answer is dropped. At most kMaxLookupsInFlight run at a time; beyond that a lookup fails at
// once with "too many name lookups in progress", so callers cannot pile up threads.
inline constexpr int kMaxLookupsInFlight = 64;
rt::Result<std::vector<Endpoint>> Resolve(const rt::Context& ctx, const std::string& host, std::uint16_t port,
                                          Purpose purpose);

// "host:port", IPv6 in brackets, as addresses are shown in messages.
std::string JoinHostPort(const std::string& host, std::uint16_t port);

}  // namespace net
