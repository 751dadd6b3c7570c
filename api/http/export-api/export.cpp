#include "api/http/export-api/handler.hpp"
#include "api/http/export-api/rows_reader.hpp"

namespace api::http::export_api {

void Handler::Export(web::Ctx& c) {
  auto* exporter = Exporter(c);
  if (exporter == nullptr) return;
  json::ValueStream body(c.Body());
  auto columns = ReadColumns(c, body);
  if (!columns) return;

  rt::Result<std::unique_ptr<plugin_use_case::ByteStream>> stream = rt::Fail("not exported");
  rt::Error err;
  {
    RowsReader reader(body);
    stream = exporter->Export(c.Context(), {.ColumnsInfo = std::move(*columns), .RowsChan = reader.Rows()});
    err = rt::Error::Join(stream ? rt::Error() : stream.error(), reader.Finish());
  }
  if (err) {
    // A stream handed over with a failure is the handler's all the same: it is closed unread.
    if (stream && *stream) CloseStream(c.Context(), **stream);
    if (!AnswerColumnsMismatch(c, err)) rest_->ResponseError(c, err);
    return;
  }
  SendStream(c, std::move(*stream));
}

}  // namespace api::http::export_api
