#pragma once
// The export and archive routes. They serve a use case that offers ExporterInterface; for one
// that does not (the ClickHouse use case) every route answers 501 with an empty body before
// looking at the request.
#include <memory>
#include <optional>
#include <vector>

#include "internal/plugin-use-case/exporter.hpp"
#include "tools/json/input.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/rest-service/rest_service.hpp"
#include "tools/web/ctx.hpp"
#include "tools/web/engine.hpp"

namespace api::http::export_api {

class Handler {
 public:
  Handler(std::shared_ptr<rest_service::RestService> rest, std::shared_ptr<plugin_use_case::Interface> use_case,
          std::shared_ptr<logging::CtxLogger> logger);

  // POST /api/v1/export: a column list and rows in, the export file streamed out.
  void Export(web::Ctx& c);
  // POST /api/v1/archive: {"id": ...} of a new archive.
  void CreateArchive(web::Ctx& c);
  // POST /api/v1/archive/:id/:page_name/export: a column list and rows into an archive page.
  void ExportToArchive(web::Ctx& c);
  // POST /api/v1/archive/:id/download: the archive streamed out.
  void DownloadArchive(web::Ctx& c);

 private:
  // The exporter, or nullptr after answering 501.
  plugin_use_case::ExporterInterface* Exporter(web::Ctx& c);
  // Answers 400 "invalid json format" when the body does not start with a column list.
  std::optional<std::vector<plugin_use_case::ColumnInfo>> ReadColumns(web::Ctx& c, json::ValueStream& body);
  // 200 with the stream copied out; closes it on every way out.
  void SendStream(web::Ctx& c, std::unique_ptr<plugin_use_case::ByteStream> stream);
  void CloseStream(const rt::Context& ctx, plugin_use_case::ByteStream& stream);
  // 400 for an archive that does not exist or is in use; false when `err` is not about that.
  bool AnswerArchiveMissing(web::Ctx& c, const rt::Error& err);
  // 400 for a row whose length differs from the column list; false when `err` is not about that.
  bool AnswerColumnsMismatch(web::Ctx& c, const rt::Error& err);

  std::shared_ptr<rest_service::RestService> rest_;
  std::shared_ptr<plugin_use_case::Interface> use_case_;
  std::shared_ptr<logging::CtxLogger> logger_;
};

std::shared_ptr<Handler> NewHandler(std::shared_ptr<rest_service::RestService> rest,
                                    std::shared_ptr<plugin_use_case::Interface> use_case,
                                    std::shared_ptr<logging::CtxLogger> logger = nullptr);

// Registers the four routes on `engine`.
void Register(web::Engine& engine, const std::shared_ptr<Handler>& handler);

}  // namespace api::http::export_api
