#pragma once
// The optional export capability: pushing rows into an export file or an archive page,
// creating archives and downloading them. A use case that offers it implements
// ExporterInterface; the export routes answer 501 for one that does not.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "internal/plugin-use-case/capabilities.hpp"
#include "tools/json/value.hpp"
#include "tools/runtime/channel.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace plugin_use_case {

// A byte stream the handler reads to the end and closes, on every way out.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `buffer.size()` bytes; 0 at the end of the stream.
  virtual rt::Result<std::size_t> Read(std::span<char> buffer) = 0;
  virtual rt::Status Close() = 0;
};

struct ColumnInfo {
  std::string Name;
  std::string ColumnType;
};

// One row of an export: the row's values in column order.
using ExportRow = std::vector<json::Value>;

// The receiving end of an export's row queue (capacity 10), closed after the last row.
class RowsReceiver {
 public:
  explicit RowsReceiver(std::shared_ptr<rt::Channel<ExportRow>> queue) : queue_(std::move(queue)) {}
  // Ok with the next row; Closed after the last one; ContextDone when `ctx` ends first.
  rt::ChanStatus Recv(const rt::Context& ctx, ExportRow& row) { return queue_->Recv(ctx, row); }

 private:
  std::shared_ptr<rt::Channel<ExportRow>> queue_;
};

inline constexpr std::size_t kRowsQueueCapacity = 10;

struct ExportParams {
  std::vector<ColumnInfo> ColumnsInfo;
  RowsReceiver RowsChan;
};

struct ArchiveParams {
  std::string ID;
  std::string NewPageName;
};

class ExporterInterface : public virtual Interface {
 public:
  virtual rt::Result<std::string> CreateArchive(const rt::Context& ctx) = 0;
  virtual rt::Result<std::unique_ptr<ByteStream>> DownloadArchive(const rt::Context& ctx, const std::string& id) = 0;
  virtual rt::Result<std::unique_ptr<ByteStream>> Export(const rt::Context& ctx, ExportParams params) = 0;
  virtual rt::Status ExportToArchive(const rt::Context& ctx, const ArchiveParams& archive, ExportParams params) = 0;
};

// "archive not exist or in use": the archive is unknown or busy; compared by identity.
const rt::Error& ErrArchiveNotExistOrInUse();

}  // namespace plugin_use_case
