#pragma once
// The rows of an export body, read on a task of their own while the use case consumes them:
// every JSON value after the column list is one row, handed over through a queue of 10.
#include <memory>
#include <thread>

#include "internal/plugin-use-case/exporter.hpp"
#include "tools/json/input.hpp"
#include "tools/runtime/context.hpp"

namespace api::http::export_api {

class RowsReader {
 public:
  // Starts reading from `body` (positioned after the column list), which must outlive Finish.
  explicit RowsReader(json::ValueStream& body);
  // Finishes, if that has not happened.
  ~RowsReader();
  RowsReader(const RowsReader&) = delete;
  RowsReader& operator=(const RowsReader&) = delete;

  // The queue the use case reads; closed when the reader ends, for whatever reason.
  plugin_use_case::RowsReceiver Rows() const { return plugin_use_case::RowsReceiver(queue_); }

  // Tells the reader to stop, waits for it and returns its final error: none when the body
  // ended or the reader was stopped, else the decoding error wrapped as "plugin_api -
  // getRowsChan Decode failed". The stop is seen before each row and while the reader waits for
  // room in a full queue, so finishing never waits for a use case that has stopped reading.
  rt::Error Finish();

 private:
  void Read(json::ValueStream& body);

  std::shared_ptr<rt::Channel<plugin_use_case::ExportRow>> queue_;
  std::pair<rt::Context, rt::CancelFunc> stop_;
  rt::Error final_;
  bool finished_ = false;
  std::thread thread_;  // last: started once everything above exists
};

}  // namespace api::http::export_api
