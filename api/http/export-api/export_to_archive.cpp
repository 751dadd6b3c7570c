/*
 * Fills a new page of an existing archive. The path names the archive and page, the body's column
 * list and rows reach the use case through a RowsReader, and success is an empty 200.
 */
#include "api/http/export-api/handler.hpp"
#include "api/http/export-api/records.hpp"
#include "api/http/export-api/rows_reader.hpp"

namespace api::http::export_api {

void Handler::ExportToArchive(web::Ctx& c) {
  auto* exporter = Exporter(c);
  if (exporter == nullptr) return;
  ExportToArchiveURI uri;
  if (auto st = rest_->BindUri(c, uri); !st) {
    rest_->ResponseError(c, st.error());
    return;
  }
  json::ValueStream body(c.Body());
  auto columns = ReadColumns(c, body);
  if (!columns) return;

  rt::Error err;
  {
    RowsReader reader(body);
    auto st = exporter->ExportToArchive(c.Context(), {.ID = uri.Archive.ID, .NewPageName = uri.NewPageName},
                                        {.ColumnsInfo = std::move(*columns), .RowsChan = reader.Rows()});
    // Finish runs only after the use case returns, stopping and joining the reader. A decode error
    // and the use case's error are joined so either can be answered.
    err = rt::Error::Join(st ? rt::Error() : st.error(), reader.Finish());
  }
  if (err) {
    if (!AnswerArchiveMissing(c, err) && !AnswerColumnsMismatch(c, err)) rest_->ResponseError(c, err);
    return;
  }
  c.Status(200);
}

}  // namespace api::http::export_api
