/*
 * Writes the client's Query packet and the empty Data packet that follows it, laying out each
 * field as the negotiated revision requires. WriteQuery emits, in order, the packet code, query
 * id, client info, settings, inter-server secret, stage, compression flag, SQL and parameters,
 * skipping any field whose revision gate is above the negotiated one. WriteSettings picks text
 * settings from revision 54429 on and per-setting binary encoding below it. EmptyBlockBody builds
 * a block with no columns and no rows, and WriteEmptyDataPacket wraps it, LZ4-framing only the
 * body when compression is on.
 */
#include "clickhouse-client/native/query_packet.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "clickhouse-client/compress/frame.hpp"
#include "clickhouse-client/native/protocol.hpp"

namespace clickhouse_client::native {
namespace {

// Before settings travelled as text, each went in its own binary form. Integer, boolean and
// time settings are VarUInt; these few numeric ones are floats, which go as text.
bool IsFloatSetting(const std::string& name) {
  // Only these three names bypass the integer and boolean attempts; any other value that is
  // neither a plain unsigned decimal nor "true"/"false" also ends up written as a string.
  static const char* const kFloats[] = {"totals_auto_threshold", "max_streams_to_max_threads_ratio",
                                        "max_streams_multiplier_for_merge_tables"};
  return std::any_of(std::begin(kFloats), std::end(kFloats), [&](const char* f) { return name == f; });
}

// The value must parse as a whole: "1234" becomes VarUInt 1234, "12a" stops early so ptr != end,
// and "-1" fails the unsigned parse, so both fall through to the boolean check and then to a
// string.
void WriteBinarySetting(wire::Writer& out, const dsn::Setting& s) {
  out.WriteString(s.name);
  if (!IsFloatSetting(s.name)) {
    std::uint64_t number = 0;
    const auto* end = s.value.data() + s.value.size();
    auto [ptr, ec] = std::from_chars(s.value.data(), end, number);
    // The empty check keeps "" from counting as the number 0.
    if (!s.value.empty() && ec == std::errc() && ptr == end) {
      out.WriteVarUInt(number);
      return;
    }
    if (s.value == "true" || s.value == "false") {
      out.WriteVarUInt(s.value == "true" ? 1 : 0);
      return;
    }
  }
  out.WriteString(s.value);
}

// The buffer starts zeroed and gethostname gets one byte less than its size, so the last byte
// stays a terminator even if the name is cut short; failure yields an empty string.
std::string HostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// An unset USER is sent as an empty string, not omitted, so the field count stays fixed.
std::string OsUser() {
  const char* u = std::getenv("USER");
  return u ? u : "";
}

// The field order here is the order the server reads them in, and each gated field appears only
// when the negotiated revision reaches its constant. The advertised client revision is always
// kClientRevision, never the negotiated one.
void WriteClientInfo(wire::Writer& out, std::uint64_t revision) {
  out.WriteFixed<std::uint8_t>(1);  // initial query
  out.WriteString("");              // initial user
  out.WriteString("");              // initial query id
  out.WriteString("0.0.0.0:0");     // initial address
  if (revision >= rev::kInitialQueryStartTime) out.WriteFixed<std::int64_t>(0);
  out.WriteFixed<std::uint8_t>(1);  // interface: TCP
  out.WriteString(OsUser());
  out.WriteString(HostName());
  out.WriteString(kClientName);
  out.WriteVarUInt(kClientVersionMajor);
  out.WriteVarUInt(kClientVersionMinor);
  out.WriteVarUInt(kClientRevision);
  if (revision >= rev::kQuotaKeyInClientInfo) out.WriteString("");
  if (revision >= rev::kDistributedDepth) out.WriteVarUInt(0);
  if (revision >= rev::kVersionPatch) out.WriteVarUInt(kClientVersionPatch);
  if (revision >= rev::kOpenTelemetry) out.WriteFixed<std::uint8_t>(0);
  if (revision >= rev::kParallelReplicas) {
    out.WriteVarUInt(0);  // collaborate with initiator
    out.WriteVarUInt(0);  // participating replicas
    out.WriteVarUInt(0);  // this replica
  }
}

}  // namespace

// Even with no settings, the terminating empty name is still written, so the list is never absent.
void WriteSettings(wire::Writer& out, const std::vector<dsn::Setting>& settings, std::uint64_t revision) {
  for (const auto& s : settings) {
    if (s.name.empty()) continue;  // an empty name would end the list early
    if (revision >= rev::kSettingsAsStrings) {
      out.WriteString(s.name);
      out.WriteVarUInt(0);  // flags: not important, so a newer server may skip one it lacks
      out.WriteString(s.value);
    } else {
      WriteBinarySetting(out, s);
    }
  }
  out.WriteString("");
}

// The revision comes from server.negotiated, so a ServerInfo that has not been through the hello
// would gate the fields wrongly.
void WriteQuery(wire::Writer& out, const QueryPacket& q, const ServerInfo& server) {
  const std::uint64_t revision = server.negotiated;
  out.WriteVarUInt(static_cast<std::uint64_t>(ClientPacket::Query));
  out.WriteString(q.query_id);
  if (revision >= rev::kClientInfo) WriteClientInfo(out, revision);
  WriteSettings(out, q.settings, revision);
  if (revision >= rev::kInterServerSecret) out.WriteString("");
  out.WriteVarUInt(kStageComplete);
  out.WriteVarUInt(q.compression ? 1 : 0);
  out.WriteString(q.sql);
  if (revision >= rev::kParameters) out.WriteString("");  // no parameters
}

// Any non-zero revision gets BlockInfo: field 1 (a byte), then field 2 (an int32), then field
// number 0 to end it. Revision 0 gets only the two counts. At 54412 this comes to 1+1+1+4+1 bytes
// of BlockInfo plus 1+1 for the counts, which is 10.
std::string EmptyBlockBody(std::uint64_t revision) {
  wire::Writer block;
  if (revision > 0) {
    block.WriteVarUInt(1);  // is_overflows
    block.WriteFixed<std::uint8_t>(0);
    block.WriteVarUInt(2);  // bucket_num
    block.WriteFixed<std::int32_t>(-1);
    block.WriteVarUInt(0);  // end of block info
  }
  block.WriteVarUInt(0);  // columns
  block.WriteVarUInt(0);  // rows
  return block.Take();
}

// Only the block body is framed; the packet code and the empty table name before it always go
// uncompressed.
void WriteEmptyDataPacket(wire::Writer& out, std::uint64_t revision, bool compression) {
  out.WriteVarUInt(static_cast<std::uint64_t>(ClientPacket::Data));
  out.WriteString("");
  const std::string body = EmptyBlockBody(revision);
  if (compression) {
    compress::AppendLz4Frames(out.Buffer(), body);
  } else {
    out.WriteBytes(body.data(), body.size());
  }
}

}  // namespace clickhouse_client::native
