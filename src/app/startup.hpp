#pragma once
// The start-up sequence after assembly: the context on its own thread, the application build,
// the event loop. Every failure ends the process with exit code 101 and one line on stderr.
#include <functional>
#include <memory>

#include "platform/expected.hpp"
#include "shell/app_builder.hpp"
#include "shell/backend.hpp"

namespace app {

inline constexpr int kStartupFailure = 101;

using ContextBuild = std::function<platform::Expected<shell::AppContext>()>;

// The context built on its own thread with an 8 MiB stack; on failure, the line for stderr.
platform::Expected<shell::AppContext> build_context_on_own_thread(const ContextBuild& build);

// The application opens its pages through the backend, whose event loop then runs to the end.
[[noreturn]] void start(shell::AppBuilder builder, const ContextBuild& build,
                        shell::Backend& backend);

}  // namespace app
