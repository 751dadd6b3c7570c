/*
 * Connects the aggregate routes to the use case: three go through Serve with the DatabaseInterface
 * capability and their request type, each lambda only picking the method that answers, while the
 * list of implemented functions is read straight from the capability.
 */
#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

using plugin_use_case::DatabaseInterface;

void Handler::Aggregate(web::Ctx& c) {
  Serve<DatabaseInterface, plugin_protocol::GetAggregateRequest>(
      c, [](DatabaseInterface& uc, const rt::Context& ctx, const plugin_protocol::GetAggregateRequest& req) {
        return uc.Aggregate(ctx, req);
      });
}

void Handler::AggregateGetColumns(web::Ctx& c) {
  Serve<DatabaseInterface, plugin_protocol::GetAggregateRequest>(
      c, [](DatabaseInterface& uc, const rt::Context& ctx, const plugin_protocol::GetAggregateRequest& req) {
        return uc.AggregateGetColumns(ctx, req);
      });
}

void Handler::CountAggregate(web::Ctx& c) {
  Serve<DatabaseInterface, plugin_protocol::CountAggregateRequest>(
      c, [](DatabaseInterface& uc, const rt::Context& ctx, const plugin_protocol::CountAggregateRequest& req) {
        return uc.CountAggregate(ctx, req);
      });
}

// A bare JSON array of names; no body is read.
void Handler::AggregateFuncsImplemented(web::Ctx& c) {
  // A use case without the database capability gives 501 with no body.
  auto* uc = plugin_use_case::AsCapability<DatabaseInterface>(use_case_.get());
  if (uc == nullptr) {
    c.AbortWithStatus(501);
    return;
  }
  c.JSON(200, json::Marshal(uc->AggregateFuncsImplemented()));
}

}  // namespace api::http::plugin_api
