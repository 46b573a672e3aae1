#pragma once
// Assembling the application: plugins, managed state and the command handler, then the build
// from the application context.
#include <memory>
#include <string>
#include <vector>

#include "shell/application.hpp"

namespace shell {

class AppBuilder {
 public:
  AppBuilder();

  AppBuilder& plugin(Plugin plugin);
  // False, and nothing changes, when a value of that type is already managed.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return state_->manage(std::move(value));
  }
  AppBuilder& invoke_handler(CommandHandler handler);

  // The application over this context; an error when the assembly cannot work.
  platform::Expected<std::shared_ptr<Application>> build(AppContext context) &&;

 private:
  std::vector<Plugin> plugins_;
  std::unique_ptr<ManagedState> state_;
  CommandHandler handler_;
};

}  // namespace shell
