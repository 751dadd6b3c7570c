#pragma once
// Native protocol constants: packet codes and the revisions that gate fields on the wire.
#include <cstdint>

namespace clickhouse_client::native {

// The revision we advertise. Every field it implies is implemented; the next revisions add
// packets and layouts (password rules, nonce, new Progress, TimezoneUpdate, chunking) that we
// do not read, so raising this number needs those first.
inline constexpr std::uint64_t kClientRevision = 54460;
inline constexpr std::uint64_t kClientVersionMajor = 1;
inline constexpr std::uint64_t kClientVersionMinor = 0;
inline constexpr std::uint64_t kClientVersionPatch = 0;
inline constexpr const char* kClientName = "database-clickhouse connector";

namespace rev {
inline constexpr std::uint64_t kClientInfo = 54032;
inline constexpr std::uint64_t kServerTimezone = 54058;
inline constexpr std::uint64_t kQuotaKeyInClientInfo = 54060;
inline constexpr std::uint64_t kServerDisplayName = 54372;
inline constexpr std::uint64_t kVersionPatch = 54401;
inline constexpr std::uint64_t kClientWriteInfo = 54420;
inline constexpr std::uint64_t kSettingsAsStrings = 54429;
inline constexpr std::uint64_t kInterServerSecret = 54441;
inline constexpr std::uint64_t kOpenTelemetry = 54442;
inline constexpr std::uint64_t kDistributedDepth = 54448;
inline constexpr std::uint64_t kInitialQueryStartTime = 54449;
inline constexpr std::uint64_t kParallelReplicas = 54453;
inline constexpr std::uint64_t kAddendum = 54458;
inline constexpr std::uint64_t kParameters = 54459;
inline constexpr std::uint64_t kElapsedInProgress = 54460;
inline constexpr std::uint64_t kTotalBytesInProgress = 54463;
inline constexpr std::uint64_t kRowsBeforeAggregation = 54469;
}  // namespace rev

enum class ClientPacket : std::uint64_t { Hello = 0, Query = 1, Data = 2, Cancel = 3, Ping = 4 };

enum class ServerPacket : std::uint64_t {
  Hello = 0,
  Data = 1,
  Exception = 2,
  Progress = 3,
  Pong = 4,
  EndOfStream = 5,
  ProfileInfo = 6,
  Totals = 7,
  Extremes = 8,
  TablesStatus = 9,
  Log = 10,
  TableColumns = 11,
  PartUuids = 12,
  ReadTaskRequest = 13,
  ProfileEvents = 14,
  MergeTreeAllRangesAnnouncement = 15,
  MergeTreeReadTaskRequest = 16,
  TimezoneUpdate = 17,
};

inline constexpr std::uint64_t kStageComplete = 2;

}  // namespace clickhouse_client::native
