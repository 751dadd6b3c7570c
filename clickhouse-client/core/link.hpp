#pragma once
// One physical link to a server, whatever the transport. A link runs one query at a time;
// the connection keeps idle links and opens another when queries overlap.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/dsn/dsn.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client {

struct ColumnInfo {
  std::string name;
  std::string type;  // exactly as the server writes it
  bool operator==(const ColumnInfo&) const = default;
};

struct QueryRequest {
  std::string query_id;
  std::string sql;
  std::vector<dsn::Setting> settings;
  // False when the caller discards the result: a transport may then skip extra work it would
  // do only to learn the column list.
  bool need_columns = true;
};

// A query the server has started to answer: its columns, and the block that carried them when
// it already has rows (the reader takes that one before asking Next for more).
struct StartedQuery {
  std::vector<ColumnInfo> columns;
  std::optional<columns::Block> first_block;
};

class Link {
 public:
  virtual ~Link() = default;
  virtual rt::Status Ping(const rt::Context& ctx) = 0;
  // Sends the query and reads until its column list is known.
  virtual rt::Result<StartedQuery> Start(const rt::Context& ctx, const QueryRequest& query) = 0;
  // The next block that has rows after those Start returned; nullopt once the result has
  // ended cleanly.
  virtual rt::Result<std::optional<columns::Block>> Next(const rt::Context& ctx) = 0;
  // The caller has stopped reading before the end: reads what is left when it is a short tail
  // the server has already sent (no more than `max_bytes` read from the connection, no wait
  // beyond the deadline of `ctx`). True when the result ended so and the link is ready for the
  // next query; false leaves the query to Abort.
  virtual bool FinishTail(const rt::Context& ctx, std::uint64_t max_bytes) = 0;
  // Gives up on the running query so the server stops it; the link is not used again.
  virtual void Abort() = 0;
  // True when no query is running and the link is healthy enough for the next one.
  virtual bool Reusable() const = 0;
};

}  // namespace clickhouse_client
