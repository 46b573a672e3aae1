/*
 * Builds the application, optionally puts a test handler in front of its command handler, and
 * serves the result through the loopback backend.
 */
#include "harness_main.hpp"

#include <utility>

#include "app/build_app_context.hpp"
#include "app/command_handler.hpp"
#include "app/run.hpp"
#include "app/startup.hpp"
#include "shell/backends/loopback_harness.hpp"

namespace harness {

void run(shell::CommandHandler extra) {
  auto builder = app::assemble();
  if (extra)
    builder.invoke_handler(
        [extra = std::move(extra)](const std::string& name, const nlohmann::json& args,
                                   const shell::AppHandle& app, const shell::Responder& respond) {
          // The `||` short-circuits, so the application's handler runs only when `extra` returns
          // false for this command.
          return extra(name, args, app, respond) || app::handle_command(name, args, app, respond);
        });
  const auto backend = shell::backends::loopback_harness();
  app::start(std::move(builder), app::build_app_context, *backend);
}

}  // namespace harness
