#pragma once
// The HTTP face of the connector's plugin protocol: one handler object whose operations serve
// the plugin routes. Each route checks that the use case offers the operation group it needs
// (501 with an empty body otherwise), binds its request record, calls the use case with the
// request context and answers the record or the error answer.
#include <memory>
#include <utility>

#include "internal/plugin-use-case/capabilities.hpp"
#include "tools/json/record.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/rest-service/rest_service.hpp"
#include "tools/web/ctx.hpp"
#include "tools/web/engine.hpp"

namespace api::http::plugin_api {

class Handler {
 public:
  Handler(std::shared_ptr<rest_service::RestService> rest, std::shared_ptr<plugin_use_case::Interface> use_case,
          std::shared_ptr<logging::CtxLogger> logger);

  void Info(web::Ctx& c);
  void CheckConnection(web::Ctx& c);
  void GetDsn(web::Ctx& c);
  void DatasetList(web::Ctx& c);
  void DatasetTable(web::Ctx& c);
  void GetColumns(web::Ctx& c);
  void GetRows(web::Ctx& c);
  // Two handlers: the first binds the request and starts the stream, the second streams.
  void LoadDataMiddleware(web::Ctx& c);
  void LoadData(web::Ctx& c);
  void TableList(web::Ctx& c);
  void Aggregate(web::Ctx& c);
  void AggregateGetColumns(web::Ctx& c);
  void CountAggregate(web::Ctx& c);
  void AggregateFuncsImplemented(web::Ctx& c);

 private:
  // The shared pattern: capability, binding, use case call, answer.
  template <class Group, class Request, class Call>
  void Serve(web::Ctx& c, Call&& call) {
    Group* group = plugin_use_case::AsCapability<Group>(use_case_.get());
    if (group == nullptr) {
      c.AbortWithStatus(501);
      return;
    }
    Request req;
    if (auto st = rest_->Bind(c, req); !st) {
      rest_->ResponseError(c, st.error());
      return;
    }
    auto resp = call(*group, c.Context(), req);
    if (!resp) {
      rest_->ResponseError(c, resp.error());
      return;
    }
    c.JSON(200, json::Marshal(*resp));
  }

  std::shared_ptr<rest_service::RestService> rest_;
  std::shared_ptr<plugin_use_case::Interface> use_case_;
  std::shared_ptr<logging::CtxLogger> logger_;
};

std::shared_ptr<Handler> NewHandler(std::shared_ptr<rest_service::RestService> rest,
                                    std::shared_ptr<plugin_use_case::Interface> use_case,
                                    std::shared_ptr<logging::CtxLogger> logger = nullptr);

// Registers every plugin route of the connector on `engine`.
void Register(web::Engine& engine, const std::shared_ptr<Handler>& handler);

}  // namespace api::http::plugin_api
