/*
 * Connects the export and archive routes to a use case. Each route first gets the exporter
 * capability through Exporter, then binds path parameters or reads the leading column list, and
 * then calls the use case. The Answer helpers turn the archive-missing sentinel and column
 * mismatches into 400 answers; any other error goes to the REST service's generic answer. Route
 * closures made by Register hold the handler shared, which keeps it alive as long as the engine's
 * routes exist.
 */
#include "api/http/export-api/handler.hpp"

#include "api/http/export-api/error_texts.hpp"
#include "api/http/export-api/records.hpp"
#include "internal/plugin-use-case/column_number_mismatch_error.hpp"
#include "tools/server-errors/service_error.hpp"

namespace api::http::export_api {

Handler::Handler(std::shared_ptr<rest_service::RestService> rest, std::shared_ptr<plugin_use_case::Interface> use_case,
                 std::shared_ptr<logging::CtxLogger> logger)
    : rest_(std::move(rest)),
      use_case_(std::move(use_case)),
      logger_(logger ? std::move(logger) : logging::DefaultLogger()) {}

std::shared_ptr<Handler> NewHandler(std::shared_ptr<rest_service::RestService> rest,
                                    std::shared_ptr<plugin_use_case::Interface> use_case,
                                    std::shared_ptr<logging::CtxLogger> logger) {
  return std::make_shared<Handler>(std::move(rest), std::move(use_case), std::move(logger));
}

void Register(web::Engine& engine, const std::shared_ptr<Handler>& h) {
  // Each closure keeps its own copy of the shared handler and calls the chosen member through the
  // member pointer.
  auto bind = [h](void (Handler::*op)(web::Ctx&)) { return [h, op](web::Ctx& c) { ((*h).*op)(c); }; };
  engine.POST("/api/v1/export", bind(&Handler::Export));
  engine.POST("/api/v1/archive", bind(&Handler::CreateArchive));
  engine.POST("/api/v1/archive/:id/:page_name/export", bind(&Handler::ExportToArchive));
  engine.POST("/api/v1/archive/:id/download", bind(&Handler::DownloadArchive));
}

std::vector<plugin_use_case::ColumnInfo> ToColumnInfo(const std::vector<ColumnsInfo>& columns) {
  std::vector<plugin_use_case::ColumnInfo> out;
  out.reserve(columns.size());
  // Keeps order, and an empty list gives an empty result. Names moves to Name and Types to
  // ColumnType.
  for (const auto& c : columns) out.push_back({.Name = c.Names, .ColumnType = c.Types});
  return out;
}

plugin_use_case::ExporterInterface* Handler::Exporter(web::Ctx& c) {
  auto* exporter = plugin_use_case::AsCapability<plugin_use_case::ExporterInterface>(use_case_.get());
  // Every route calls this before reading path or body, so without the capability no request is
  // ever parsed.
  if (exporter == nullptr) c.AbortWithStatus(501);
  return exporter;
}

std::optional<std::vector<plugin_use_case::ColumnInfo>> Handler::ReadColumns(web::Ctx& c, json::ValueStream& body) {
  auto first = body.Next();
  rt::Error failure;
  std::vector<ColumnsInfo> columns;
  if (!first) {
    failure = first.error();
  } else if (!*first) {
    // A body with no JSON value at all, such as an empty one, is reported with this EOF error as
    // its cause.
    failure = rt::Error::New("EOF");
  } else if (auto st = json::Read((*first)->Root(), columns); !st) {
    failure = st.error();
  }
  if (failure) {
    rest_->ResponseError(c, server_errors::BadRequest(error_texts::kInvalidJsonFormat, failure));
    return std::nullopt;
  }
  return ToColumnInfo(columns);
}

bool Handler::AnswerArchiveMissing(web::Ctx& c, const rt::Error& err) {
  // Is matches the sentinel anywhere in the wrap chain. Only the direct cause goes into the
  // answer, so a bare sentinel gives an answer with no error field.
  if (!err.Is(plugin_use_case::ErrArchiveNotExistOrInUse())) return false;
  rest_->ResponseError(c, server_errors::BadRequest(error_texts::kArchiveNotExist, err.Unwrap()));
  return true;
}

bool Handler::AnswerColumnsMismatch(web::Ctx& c, const rt::Error& err) {
  // As finds the mismatch through any wrapping, and its own text, such as "got row with 3 columns,
  // but expected 2", replaces the wrapper messages.
  const auto* mismatch = err.As<plugin_use_case::ColumnNumberMismatchError>();
  if (mismatch == nullptr) return false;
  rest_->ResponseError(c, server_errors::BadRequest(error_texts::kColumnsMismatch, mismatch->ToError()));
  return true;
}

}  // namespace api::http::export_api
