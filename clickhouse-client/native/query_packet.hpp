#pragma once
// The client's Query packet and the empty Data block that must follow it.
#include <string>
#include <vector>

#include "clickhouse-client/dsn/dsn.hpp"
#include "clickhouse-client/native/handshake.hpp"
#include "clickhouse-client/wire/writer.hpp"

namespace clickhouse_client::native {

struct QueryPacket {
  std::string query_id;
  std::string sql;
  std::vector<dsn::Setting> settings;
  bool compression = false;
};

void WriteQuery(wire::Writer& out, const QueryPacket& query, const ServerInfo& server);
// Settings in the form the negotiated revision expects, ended by an empty name.
void WriteSettings(wire::Writer& out, const std::vector<dsn::Setting>& settings, std::uint64_t revision);
// The block bytes (from BlockInfo on) of a block with no columns and no rows.
std::string EmptyBlockBody(std::uint64_t revision);
// Data packet with the empty block; its body framed when compression is on.
void WriteEmptyDataPacket(wire::Writer& out, std::uint64_t revision, bool compression);

}  // namespace clickhouse_client::native
