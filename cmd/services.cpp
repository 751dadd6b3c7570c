#include "cmd/services.hpp"

#include "cmd/after_registration.hpp"
#include "cmd/error_texts.hpp"
#include "tools/logging/system_logger.hpp"

namespace cmd {

namespace {

constexpr auto kHookLimit = std::chrono::seconds(10);

// Registers the module, keeps the registration by heartbeats, and withdraws it at the end.
SupervisedTask RegistrationTask(Components& components) {
  config::Config& cfg = components.Config();
  if (cfg.Discovery.Url.empty()) {
    // Standalone: serves, but takes no part in the platform.
    return {.name = "serviceRegistry",
            .serve = [](const rt::Context& ctx) -> rt::Status {
              logging::SystemRef()->InfolnWithCtx(ctx, error_texts::kRunningWithoutDiscovery);
              return {};
            },
            .stop = nullptr};
  }
  // Asked for here, on the main task, before the task starts.
  std::shared_ptr<remote::discovery_service::Interface> registration = components.RegistrationService();
  return {
      .name = "serviceRegistry",
      .serve = [registration, &components, &cfg](const rt::Context& ctx) -> rt::Status {
        auto id = registration->Register(ctx, {.Address = cfg.Discovery.Url, .RoleModel = std::nullopt});
        if (!id) return rt::Fail(rt::Error::Wrap(id.error(), error_texts::kRegisterServiceFailed));
        logging::SystemRef()->InfolnWithCtx(ctx, error_texts::kRegistrySuccess);
        cfg.DiscoveryID.store(*id);
        return StartAfterRegistration(components, ctx, *id);
      },
      .hook_order = 1,
      .hook_limit = kHookLimit,
      // Also when registration never succeeded: the identifier is then 0.
      .stop =
          [registration, &cfg](const rt::Context& ctx) {
            (void)registration->Deregister(ctx, cfg.Discovery.Url, cfg.DiscoveryID.load());
          },
  };
}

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
      .stop =
          [server](const rt::Context& ctx) {
            if (auto st = server->Shutdown(ctx); !st) {
              logging::SystemRef()->ErrorfWithCtx(ctx, "%s", st.error().Message().c_str());
            }
          },
  });
  tasks.push_back(RegistrationTask(components));
  return tasks;
}

}  // namespace cmd
