#pragma once
// A service the page reaches as "plugin:<service>|<operation>".
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "shell/calls/page_call.hpp"
#include "shell/event_hub.hpp"

namespace shell {

// What a service may use while it runs one admitted operation (on the loop thread).
struct ServiceEnv {
  AppHandle app;
  EventHub& events;
  const Caller& caller;
  // The call's paths as the authority admitted them: normalised, in argument order.
  const std::vector<std::filesystem::path>& paths;
  // Runs a task on the loop thread later; callable from any thread.
  std::function<void(std::function<void()>)> post_to_loop;
};

class Service {
 public:
  virtual ~Service() = default;
  // What the authority's scopes judge of this call (its paths, with their base directory
  // joined, or its URL); an argument error when the payload does not name them properly.
  virtual platform::Expected<ScopedArguments> scoped_arguments(const std::string& /*operation*/,
                                                               const nlohmann::json& /*payload*/,
                                                               const AppHandle& /*app*/) {
    return ScopedArguments{};
  }
  // Operations this service does not provide answer not_supported().
  virtual CallAnswer call(const std::string& operation, const nlohmann::json& payload,
                          ServiceEnv& env) = 0;
  // How the router calls: respond is called once, on the loop thread, now or later. A service
  // whose work may block answers later through env.post_to_loop.
  virtual void call_async(const std::string& operation, const nlohmann::json& payload,
                          ServiceEnv& env, Responder respond) {
    respond(call(operation, payload, env));
  }
  // Once the application is built, before any call.
  virtual void started(const AppHandle& /*app*/) {}
};

inline CallAnswer not_supported(const std::string& operation_key) {
  return refuse(operation_key + " is not supported");
}

inline std::string argument_error(const std::string& operation, const std::string& key,
                                  const std::string& why) {
  return "invalid args `" + key + "` for command `" + operation + "`: " + why;
}

}  // namespace shell
