#pragma once
// Ties the application's loop queue to the GLib main loop of the thread that runs it.
#include <memory>

#include "shell/application.hpp"

namespace shell::backends {

// Queued work (events raised on any thread) then runs on the default main context, in order.
void attach_to_main_loop(const std::shared_ptr<Application>& app);

// JSON text for the page; invalid UTF-8 in a value is replaced rather than fatal.
std::string page_json(const nlohmann::json& value);

}  // namespace shell::backends
