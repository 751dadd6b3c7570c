#pragma once
// What a connector's use case offers, in groups. Every connector offers Interface; a route
// that needs more asks for the wider group with AsCapability and answers 501 without it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/plugin-protocol/plugin_protocol.hpp"
#include "tools/runtime/channel.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"
#include "tools/runtime/task_group.hpp"

namespace plugin_use_case {

// One hand-over of a streaming load: a chunk, or the error that ends the load.
struct LoadDataItem {
  std::optional<plugin_protocol::DataChunk> chunk;
  rt::Error error;
};

// A running streaming load: its hand-over queue, without buffer, so the reader is never more
// than one chunk ahead of the writer. Chunks and the failure travel on one queue so the writer
// waits on a single queue (and the request context); the reader ends after the complete chunk
// or one error. The reader runs in `reader`: destroying the record cancels the load and waits
// for it, so no reader outlives the request that started it.
struct LoadDataQueues {
  std::shared_ptr<rt::Channel<LoadDataItem>> items;
  std::unique_ptr<rt::TaskGroup> reader;  // declared last: joined before the queue goes
};

class Interface {
 public:
  virtual ~Interface() = default;
  virtual rt::Status CheckConnection(const rt::Context& ctx, const plugin_protocol::ConnectRequest& req) = 0;
  virtual rt::Result<plugin_protocol::GetColumnsResponse> GetColumns(const rt::Context& ctx,
                                                                     const plugin_protocol::GetColumnsRequest& req) = 0;
  virtual plugin_protocol::InfoResponse Info(const rt::Context& ctx) = 0;
  // Returns at once; the load runs on its own task until it is complete, fails, or `ctx` ends.
  virtual LoadDataQueues LoadData(const rt::Context& ctx, const plugin_protocol::LoadDataRequest& req) = 0;
};

class TabularSourceInterface : public virtual Interface {
 public:
  virtual rt::Result<plugin_protocol::GetRowsResponse> GetRows(const rt::Context& ctx,
                                                               const plugin_protocol::GetRowsRequest& req) = 0;
};

class ApiInterfaceList : public virtual Interface {
 public:
  virtual rt::Result<plugin_protocol::DatasetListResponse> DatasetList(
      const rt::Context& ctx, const plugin_protocol::DatasetListRequest& req) = 0;
};

class ApiInterfaceTable : public virtual Interface {
 public:
  virtual rt::Result<plugin_protocol::DatasetTableResponse> DatasetTable(
      const rt::Context& ctx, const plugin_protocol::DatasetTableRequest& req) = 0;
};

class DatabaseInterface : public virtual Interface {
 public:
  virtual rt::Result<plugin_protocol::GetAggregateResponse> Aggregate(
      const rt::Context& ctx, const plugin_protocol::GetAggregateRequest& req) = 0;
  virtual std::vector<std::string> AggregateFuncsImplemented() = 0;
  virtual rt::Result<plugin_protocol::GetColumnsResponse> AggregateGetColumns(
      const rt::Context& ctx, const plugin_protocol::GetAggregateRequest& req) = 0;
  virtual rt::Result<plugin_protocol::CountAggregateResponse> CountAggregate(
      const rt::Context& ctx, const plugin_protocol::CountAggregateRequest& req) = 0;
  // `ctx` bounds the connection attempts that choose the DSN: they end with the caller.
  virtual plugin_protocol::GetDSNResponse GetDsn(const rt::Context& ctx, const plugin_protocol::GetDSNRequest& req) = 0;
  virtual rt::Result<plugin_protocol::TableListResponse> TableList(const rt::Context& ctx,
                                                                   const plugin_protocol::TableListRequest& req) = 0;
};

// The wider group `Group` of a use case, or nullptr when it does not offer it.
template <class Group>
Group* AsCapability(Interface* use_case) {
  return dynamic_cast<Group*>(use_case);
}

}  // namespace plugin_use_case
