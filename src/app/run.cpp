/*
 * Wires the application together. assemble gives the builder its plugins, the engine state and the
 * command handler. run then passes that builder and the context builder to start, either over the
 * platform window backend or over a backend supplied by the caller.
 */
#include "app/run.hpp"

#include "app/build_app_context.hpp"
#include "app/command_handler.hpp"
#include "app/startup.hpp"
#include "shell/backends/desktop_launcher.hpp"
#include "shell/backends/webkit_window.hpp"
#include "shell/services/fs_service.hpp"
#include "shell/services/opener_service.hpp"
#include "zorvik/engine_state.hpp"

namespace app {

shell::AppBuilder assemble() {
  shell::AppBuilder builder;
  builder.plugin(shell::fs_plugin());
  builder.plugin(shell::opener_plugin(shell::backends::desktop_url_launcher()));
  builder.manage(zorvik::ZorvikEngine::create());
  builder.invoke_handler(handle_command);
  return builder;
}

void run() {
  const auto window = shell::backends::window_backend();
  run(*window);
}

void run(shell::Backend& backend) { start(assemble(), build_app_context, backend); }

}  // namespace app
