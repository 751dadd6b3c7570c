/*
 * Decodes the bodies of Exception, Progress and ProfileInfo server packets after the caller has
 * already consumed the packet code. Each field goes through CH_TRY_ASSIGN, so the first failed
 * read returns the reader's error and leaves later fields unread. Fields gated by the revision are
 * read even when they are discarded, which keeps the reader positioned at the next packet.
 * Progress::Add folds each decoded Progress delta into a running total.
 */
#include "clickhouse-client/native/server_packets.hpp"

#include "clickhouse-client/native/protocol.hpp"

namespace clickhouse_client::native {
namespace {

// 1 << 20 is 1048576, passed as the limit to every string read in an exception record.
constexpr std::size_t kMaxMessage = 1 << 20;
constexpr std::size_t kMaxNested = 64;

#define CH_CONCAT_INNER(a, b) a##b
#define CH_CONCAT(a, b) CH_CONCAT_INNER(a, b)
// The temporary's name is built from __LINE__, so several uses in one function don't clash, though
// two on one line would.
#define CH_TRY_ASSIGN(lhs, expr)                                                        \
  auto CH_CONCAT(read_, __LINE__) = (expr);                                             \
  if (!CH_CONCAT(read_, __LINE__)) return rt::Fail(CH_CONCAT(read_, __LINE__).error()); \
  lhs = std::move(*CH_CONCAT(read_, __LINE__))

// A record is code, name, message, stack trace, then one byte; any non-zero byte means another
// record follows.
rt::Status ReadOne(wire::Reader& in, ServerException& e, bool& has_nested) {
  CH_TRY_ASSIGN(e.code, in.ReadFixed<std::int32_t>());
  CH_TRY_ASSIGN(e.name, in.ReadString(kMaxMessage));
  CH_TRY_ASSIGN(e.message, in.ReadString(kMaxMessage));
  CH_TRY_ASSIGN(e.stack_trace, in.ReadString(kMaxMessage));
  std::uint8_t nested = 0;
  CH_TRY_ASSIGN(nested, in.ReadFixed<std::uint8_t>());
  has_nested = nested != 0;
  return {};
}

}  // namespace

// The counters are summed, but elapsed_ns is replaced by the latest non-zero value. A delta read
// below revision 54460 carries 0 there and leaves the previous value in place.
void Progress::Add(const Progress& d) {
  rows += d.rows;
  bytes += d.bytes;
  total_rows += d.total_rows;
  written_rows += d.written_rows;
  written_bytes += d.written_bytes;
  elapsed_ns = d.elapsed_ns != 0 ? d.elapsed_ns : elapsed_ns;
}

// The depth check runs before each further read, so the top record plus 64 nested ones are
// accepted, and a 65th nested record fails.
rt::Result<ServerException> ReadException(wire::Reader& in) {
  ServerException top;
  bool has_nested = false;
  if (auto st = ReadOne(in, top, has_nested); !st) return rt::Fail(st.error());
  while (has_nested) {
    if (top.nested.size() >= kMaxNested) return rt::Fail("server exception nested too deeply");
    ServerException next;
    if (auto st = ReadOne(in, next, has_nested); !st) return rt::Fail(st.error());
    top.nested.push_back(std::move(next));
  }
  return top;
}

// At 54460 this reads six VarUInts: rows, bytes, total rows, written rows, written bytes and
// elapsed. The total-bytes field only appears from 54463, and there it sits between total rows and
// written rows.
rt::Result<Progress> ReadProgress(wire::Reader& in, std::uint64_t revision) {
  Progress p;
  CH_TRY_ASSIGN(p.rows, in.ReadVarUInt());
  CH_TRY_ASSIGN(p.bytes, in.ReadVarUInt());
  CH_TRY_ASSIGN(p.total_rows, in.ReadVarUInt());
  if (revision >= rev::kTotalBytesInProgress) {
    std::uint64_t total_bytes = 0;
    CH_TRY_ASSIGN(total_bytes, in.ReadVarUInt());
    (void)total_bytes;
  }
  if (revision >= rev::kClientWriteInfo) {
    CH_TRY_ASSIGN(p.written_rows, in.ReadVarUInt());
    CH_TRY_ASSIGN(p.written_bytes, in.ReadVarUInt());
  }
  if (revision >= rev::kElapsedInProgress) {
    CH_TRY_ASSIGN(p.elapsed_ns, in.ReadVarUInt());
  }
  return p;
}

// From 54469 a flag and a count follow; both are read only to move the reader past them.
rt::Result<ProfileInfo> ReadProfileInfo(wire::Reader& in, std::uint64_t revision) {
  ProfileInfo p;
  std::uint8_t flag = 0;
  CH_TRY_ASSIGN(p.rows, in.ReadVarUInt());
  CH_TRY_ASSIGN(p.blocks, in.ReadVarUInt());
  CH_TRY_ASSIGN(p.bytes, in.ReadVarUInt());
  CH_TRY_ASSIGN(flag, in.ReadFixed<std::uint8_t>());
  p.applied_limit = flag != 0;
  CH_TRY_ASSIGN(p.rows_before_limit, in.ReadVarUInt());
  CH_TRY_ASSIGN(flag, in.ReadFixed<std::uint8_t>());
  p.calculated_rows_before_limit = flag != 0;
  if (revision >= rev::kRowsBeforeAggregation) {
    CH_TRY_ASSIGN(flag, in.ReadFixed<std::uint8_t>());
    std::uint64_t rows_before_aggregation = 0;
    CH_TRY_ASSIGN(rows_before_aggregation, in.ReadVarUInt());
    (void)rows_before_aggregation;
  }
  return p;
}

}  // namespace clickhouse_client::native
