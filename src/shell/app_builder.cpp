/*
 * Collects plugins, managed state and a command handler. build checks the plugins, moves
 * everything into a new Application, then tells each plugin's service it has started.
 */
#include "shell/app_builder.hpp"

#include "shell/services/app_service.hpp"
#include "shell/services/event_service.hpp"

namespace shell {

AppBuilder::AppBuilder() : state_(std::make_unique<ManagedState>()) {
  // The event and app services are part of the shell itself, not plugins the application adds.
  plugins_.push_back({"event", make_event_service(), {}});
  plugins_.push_back({"app", make_app_service(), {}});
}

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

// Rvalue-qualified: the builder's members are moved out, so it cannot be built twice.
platform::Expected<std::shared_ptr<Application>> AppBuilder::build(AppContext context) && {
  // Each name is compared with all earlier ones. Because "event" and "app" come first, a plugin
  // with either name is refused as added twice.
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    if (!plugins_[i].service)
      return platform::make_error("plugin " + plugins_[i].name + " has no service");
    for (std::size_t j = 0; j < i; ++j)
      if (plugins_[j].name == plugins_[i].name)
        return platform::make_error("plugin " + plugins_[i].name + " is added twice");
  }
  auto app = std::make_shared<Application>(std::move(context), std::move(plugins_),
                                           std::move(state_), std::move(handler_));
  // started runs only after the Application exists, once for each plugin in the order
  // app->plugins() gives.
  for (const auto& plugin : app->plugins()) plugin.service->started(app->handle());
  return app;
}

}  // namespace shell
