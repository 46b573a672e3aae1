#include "app/run.hpp"

#include "app/build_app_context.hpp"
#include "app/command_handler.hpp"
#include "app/startup.hpp"
#include "shell/backends/desktop_launcher.hpp"
#include "shell/backends/webkit_window.hpp"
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
  start(assemble(), build_app_context,
        [](std::shared_ptr<shell::Application> app) -> platform::Expected<int> {
          KELVO_TRY(windows, shell::backends::open_windows(std::move(app)));
          return shell::backends::run_event_loop(*windows);
        });
}

}  // namespace app
