/*
 * Backs AppHandle for the running application: identity and paths come from its context, plugins
 * are looked up by name, and events raised on any thread are funnelled through its loop queue.
 */
#include "shell/application.hpp"

namespace shell {

Application::Application(AppContext context, std::vector<Plugin> plugins,
                         std::unique_ptr<ManagedState> state, CommandHandler handler)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      state_(std::move(state)),
      handler_(std::move(handler)) {}

platform::Expected<std::filesystem::path> Application::local_data_dir() const {
  return context_.local_data_dir;
}

void Application::emit(const std::string& event, const nlohmann::json& payload) {
  // One queue for every thread: events reach the listeners in the order they were raised.
  std::weak_ptr<Application> self = weak_from_this();
  // Only a weak reference rides in the queue, so pending events never keep the application alive;
  // once it is gone they are dropped.
  loop_->post([self, event, payload] {
    if (auto app = self.lock()) app->events_.deliver(event, payload);
  });
}

std::vector<std::string> Application::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& p : plugins_)
    if (!p.page_script.empty()) scripts.push_back(p.page_script);
  return scripts;
}

Service* Application::service(const std::string& name) const {
  for (const auto& p : plugins_)
    if (p.name == name) return p.service.get();
  return nullptr;
}

}  // namespace shell
