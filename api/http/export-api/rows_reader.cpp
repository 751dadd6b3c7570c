/*
 * Reads export rows on its own thread while the use case receives them. Each JSON value after the
 * column list becomes a row on a bounded queue, and any decode error is kept for Finish to return.
 */
#include "api/http/export-api/rows_reader.hpp"

#include "api/http/export-api/error_texts.hpp"

namespace api::http::export_api {

RowsReader::RowsReader(json::ValueStream& body)
    : queue_(std::make_shared<rt::Channel<plugin_use_case::ExportRow>>(plugin_use_case::kRowsQueueCapacity)),
      stop_(rt::WithCancel(rt::Context::Background())),
      thread_([this, &body] { Read(body); }) {}

// Makes sure the thread is stopped and joined even when Finish was never called.
RowsReader::~RowsReader() { (void)Finish(); }

void RowsReader::Read(json::ValueStream& body) {
  const rt::Context& stop = stop_.first;
  while (!stop.Done()) {
    auto next = body.Next();
    if (!next) {
      final_ = rt::Error::Wrap(next.error(), error_texts::kRowsDecodeFailed);
      break;
    }
    if (!*next) break;  // the body ended
    plugin_use_case::ExportRow row;
    if (auto st = json::Read((*next)->Root(), row); !st) {
      final_ = rt::Error::Wrap(st.error(), error_texts::kRowsDecodeFailed);
      break;
    }
    // Send returns early when the stop is cancelled, so a full queue never blocks Finish.
    if (queue_->Send(stop, std::move(row)) != rt::ChanStatus::Ok) break;
  }
  // Closed on every exit, so the use case's receive loop ends.
  queue_->Close();
}

rt::Error RowsReader::Finish() {
  if (finished_) return final_;
  finished_ = true;
  // Cancelling before the join means rows the use case never took are dropped. final_ is read only
  // after the join.
  stop_.second();
  thread_.join();
  return final_;
}

}  // namespace api::http::export_api
