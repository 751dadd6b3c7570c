/*
 * Streams an archive by the id taken from the path. A missing or busy archive is answered 400, and
 * any other failure gets the REST service's generic answer.
 */
#include "api/http/export-api/handler.hpp"
#include "api/http/export-api/records.hpp"

namespace api::http::export_api {

void Handler::DownloadArchive(web::Ctx& c) {
  auto* exporter = Exporter(c);
  if (exporter == nullptr) return;
  ArchiveIDUri uri;
  if (auto st = rest_->BindUri(c, uri); !st) {
    rest_->ResponseError(c, st.error());
    return;
  }
  auto stream = exporter->DownloadArchive(c.Context(), uri.ID);
  if (!stream) {
    // The missing-archive check runs first so that sentinel gets a 400 and not the generic answer.
    if (!AnswerArchiveMissing(c, stream.error())) rest_->ResponseError(c, stream.error());
    return;
  }
  SendStream(c, std::move(*stream));
}

}  // namespace api::http::export_api
