#pragma once
// The program's start-up: the application in its window.
#include "shell/app_builder.hpp"
#include "shell/backend.hpp"

namespace app {

// The builder with the file-system and link-opening plugins, the engine as managed state and
// the command handler, in that order.
shell::AppBuilder assemble();

// Starts the application in its window; the process ends when the event loop ends.
[[noreturn]] void run();
// The same assembly over another backend (the loopback harness).
[[noreturn]] void run(shell::Backend& backend);

}  // namespace app
