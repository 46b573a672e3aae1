#pragma once
// The running application: its context, plugins, managed state, command handler and events.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_context.hpp"
#include "shell/app_handle.hpp"
#include "shell/calls/page_call.hpp"
#include "shell/event_hub.hpp"
#include "shell/loop_queue.hpp"
#include "shell/services/plugin.hpp"

namespace shell {

// Takes every page call that addresses no plugin. False when the name is not one of its own
// (the call is then refused as not found); true otherwise, after answering through respond.
using CommandHandler = std::function<bool(const std::string& name, const nlohmann::json& args,
                                          const AppHandle& app, const Responder& respond)>;

class Application : public AppHandleTarget, public std::enable_shared_from_this<Application> {
 public:
  Application(AppContext context, std::vector<Plugin> plugins, std::unique_ptr<ManagedState> state,
              CommandHandler handler);

  // AppHandleTarget: callable from any thread.
  platform::Expected<std::filesystem::path> local_data_dir() const override;
  AppIdentity identity() const override {
    return {context_.product_name, context_.version, context_.identifier};
  }
  void emit(const std::string& event, const nlohmann::json& payload) override;
  ManagedState& managed_state() override { return *state_; }

  AppHandle handle() { return AppHandle(shared_from_this()); }
  const AppContext& context() const { return context_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }
  const CommandHandler& command_handler() const { return handler_; }
  // Loop thread only.
  EventHub& events() { return events_; }
  LoopQueue& loop() { return *loop_; }
  // For other threads that post work: holding it never keeps the application alive.
  std::weak_ptr<LoopQueue> loop_handle() const { return loop_; }
  // The scripts the plugins add to every page, in plugin order.
  std::vector<std::string> page_scripts() const;
  // The plugin's service, or null.
  Service* service(const std::string& name) const;

 private:
  AppContext context_;
  std::vector<Plugin> plugins_;
  std::unique_ptr<ManagedState> state_;
  CommandHandler handler_;
  EventHub events_;
  std::shared_ptr<LoopQueue> loop_ = std::make_shared<LoopQueue>();
};

}  // namespace shell
