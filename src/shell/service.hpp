#pragma once
// A service the page reaches as "plugin:<service>|<operation>".
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_context.hpp"
#include "shell/app_handle.hpp"
#include "shell/event_hub.hpp"
#include "shell/page_call.hpp"

namespace shell {

// What a service may use while it runs one operation (on the loop thread).
struct ServiceEnv {
  AppHandle app;
  const CallGate& gate;
  EventHub& events;
  const CallOrigin& origin;
};

class Service {
 public:
  virtual ~Service() = default;
  // Operations this service does not provide answer not_supported().
  virtual CallAnswer call(const std::string& operation, const nlohmann::json& payload,
                          ServiceEnv& env) = 0;
};

inline CallAnswer not_supported(const std::string& operation_key) {
  return refuse(operation_key + " is not supported");
}

}  // namespace shell
