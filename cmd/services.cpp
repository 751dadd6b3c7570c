#include "cmd/services.hpp"

#include "cmd/error_texts.hpp"
#include "tools/logging/system_logger.hpp"

namespace cmd {

namespace {
constexpr auto kHookLimit = std::chrono::seconds(10);
}  // namespace

std::vector<SupervisedTask> DeclareTasks(Components& components) {
  std::vector<SupervisedTask> tasks;

  // Asked for here, on the main task, before the task starts.
  std::shared_ptr<api::http::HttpServer> server = components.HttpServer();
  tasks.push_back({
      .name = "httpServer",
      .serve = [server](const rt::Context& ctx) -> rt::Status {
        auto st = server->Start(ctx);
        if (!st) {
          // Also after an orderly shutdown: serving always ends with an error.
          logging::SystemRef()->ErrorfWithCtx(ctx, "%s", st.error().Message().c_str());
          return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kStartHttpServerFailed));
        }
        return {};
      },
      .hook_order = 2,
      .hook_limit = kHookLimit,
      .stop = [server](const rt::Context& ctx) {
        if (auto st = server->Shutdown(ctx); !st) {
          logging::SystemRef()->ErrorfWithCtx(ctx, "%s", st.error().Message().c_str());
        }
      },
  });
  return tasks;
}

}  // namespace cmd
