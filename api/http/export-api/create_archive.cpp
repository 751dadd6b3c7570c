/*
 * Asks the exporter for a new archive and answers 200 with its id as JSON, such as {"id":"a1"}, or
 * the use case's error.
 */
#include "api/http/export-api/handler.hpp"
#include "api/http/export-api/records.hpp"

namespace api::http::export_api {

void Handler::CreateArchive(web::Ctx& c) {
  auto* exporter = Exporter(c);
  if (exporter == nullptr) return;
  auto id = exporter->CreateArchive(c.Context());
  if (!id) {
    rest_->ResponseError(c, id.error());
    return;
  }
  c.JSON(200, json::Marshal(CreateArchiveResponse{.id = std::move(*id)}));
}

}  // namespace api::http::export_api
