/*
 * Writes the client's Hello and reads the server's reply. An Exception reply becomes a server
 * error. A Hello reply carries the name, version and revision, then optional fields whose presence
 * depends on the negotiated revision, the smaller of the server's and kClientRevision. Each
 * optional field is read only when the negotiated revision reaches its gate, so reading stops
 * exactly where the server stopped writing. WriteAddendum must follow the reply and uses that same
 * negotiated value.
 */
#include "clickhouse-client/native/handshake.hpp"

#include <algorithm>

#include "clickhouse-client/native/protocol.hpp"
#include "clickhouse-client/native/server_packets.hpp"

namespace clickhouse_client::native {
namespace {
// Upper bound on the length of each string field in the reply.
constexpr std::size_t kMaxField = 64 * 1024;
}

void WriteHello(wire::Writer& out, const Credentials& c) {
  out.WriteVarUInt(static_cast<std::uint64_t>(ClientPacket::Hello));
  out.WriteString(kClientName);
  out.WriteVarUInt(kClientVersionMajor);
  out.WriteVarUInt(kClientVersionMinor);
  out.WriteVarUInt(kClientRevision);
  out.WriteString(c.database);
  // An empty user is sent as "default".
  out.WriteString(c.user.empty() ? "default" : c.user);
  out.WriteString(c.password);
}

rt::Result<ServerInfo> ReadHelloReply(wire::Reader& in) {
  auto code = in.ReadVarUInt();
  if (!code) return rt::Fail(code.error());
  if (*code == static_cast<std::uint64_t>(ServerPacket::Exception)) {
    auto e = ReadException(in);
    if (!e) return rt::Fail(e.error());
    return rt::Fail(ServerError(std::move(*e)));
  }
  if (*code != static_cast<std::uint64_t>(ServerPacket::Hello)) {
    return rt::Fail("unexpected packet " + std::to_string(*code) + " instead of the server's hello");
  }
  ServerInfo s;
  auto name = in.ReadString(kMaxField);
  // Each read runs only if the previous one succeeded, and a failure is carried forward. For
  // example, a failed name read leaves major, minor and revision holding its error, so the check
  // below reports the first error.
  auto major = name ? in.ReadVarUInt() : rt::Result<std::uint64_t>(rt::Fail(name.error()));
  auto minor = major ? in.ReadVarUInt() : major;
  auto revision = minor ? in.ReadVarUInt() : minor;
  if (!revision) return rt::Fail(revision.error());
  s.name = std::move(*name);
  s.major = *major;
  s.minor = *minor;
  s.revision = *revision;
  // For example, a server at 54479 and a client at 54460 negotiate 54460, and that value gates the
  // fields read below.
  s.negotiated = std::min(s.revision, kClientRevision);
  // Falls back to the revision when the server sends no patch field.
  s.patch = s.revision;
  if (s.negotiated >= rev::kServerTimezone) {
    auto tz = in.ReadString(kMaxField);
    if (!tz) return rt::Fail(tz.error());
    s.timezone = std::move(*tz);
  }
  if (s.negotiated >= rev::kServerDisplayName) {
    auto display = in.ReadString(kMaxField);
    if (!display) return rt::Fail(display.error());
    s.display_name = std::move(*display);
  }
  if (s.negotiated >= rev::kVersionPatch) {
    auto patch = in.ReadVarUInt();
    if (!patch) return rt::Fail(patch.error());
    s.patch = *patch;
  }
  return s;
}

void WriteAddendum(wire::Writer& out, std::uint64_t negotiated) {
  if (negotiated >= rev::kAddendum) out.WriteString("");  // quota key
}

}  // namespace clickhouse_client::native
