/*
 * Builds the plugin handler and registers its routes on the web engine. The constructor falls back
 * to the default logger when none is given. Register binds each path and method to a Handler
 * member through a small adapter that holds the handler.
 */
#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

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
  // Each bound lambda copies the shared_ptr, so the handler lives as long as any registered route
  // holding it.
  auto bind = [h](void (Handler::*op)(web::Ctx&)) { return [h, op](web::Ctx& c) { ((*h).*op)(c); }; };
  engine.GET("/api/v1/info", bind(&Handler::Info));
  // Only the /api/module/v1 prefix is registered for check-connection, so the /api/v1 path answers
  // 404.
  engine.POST("/api/module/v1/check-connection", bind(&Handler::CheckConnection));
  engine.POST("/api/v1/get-dsn", bind(&Handler::GetDsn));
  engine.POST("/api/v1/dataset-list", bind(&Handler::DatasetList));
  engine.POST("/api/v1/dataset-table", bind(&Handler::DatasetTable));
  engine.POST("/api/v1/get-columns", bind(&Handler::GetColumns));
  engine.POST("/api/v1/get-rows", bind(&Handler::GetRows));
  // LoadDataMiddleware runs first and leaves the bound request in the context; LoadData reads it
  // from there and returns at once when it is absent.
  engine.POST("/api/v1/load-data", bind(&Handler::LoadDataMiddleware), bind(&Handler::LoadData));
  engine.POST("/api/v1/table-list", bind(&Handler::TableList));
  engine.POST("/api/v1/aggregate", bind(&Handler::Aggregate));
  engine.POST("/api/v1/aggregate-columns", bind(&Handler::AggregateGetColumns));
  engine.POST("/api/v1/count-aggregate", bind(&Handler::CountAggregate));
  engine.GET("/api/v1/aggregate-func-implemented", bind(&Handler::AggregateFuncsImplemented));
}

}  // namespace api::http::plugin_api
