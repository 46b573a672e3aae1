#pragma once
// The four engine commands the page calls: start_engine, pause_engine, continue_engine,
// stop_engine.
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "shell/calls/page_call.hpp"

namespace app {

// False, without answering, for any other name; true once the call has been answered.
bool handle_command(const std::string& name, const nlohmann::json& args,
                    const shell::AppHandle& app, const shell::Responder& respond);

}  // namespace app
