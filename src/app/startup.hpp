#pragma once
// The start-up sequence after assembly: the context on its own thread, the application build,
// the event loop. Every failure ends the process with exit code 101 and one line on stderr.
#include <functional>
#include <memory>

#include "platform/expected.hpp"
#include "shell/app_builder.hpp"

namespace app {

inline constexpr int kStartupFailure = 101;

using ContextBuild = std::function<platform::Expected<shell::AppContext>()>;
// Opens the application's windows (an error when it cannot) and runs its event loop to the
// end; the loop's exit code.
using EventLoopBackend =
    std::function<platform::Expected<int>(std::shared_ptr<shell::Application>)>;

// The context built on its own thread with an 8 MiB stack; on failure, the line for stderr.
platform::Expected<shell::AppContext> build_context_on_own_thread(const ContextBuild& build);

[[noreturn]] void start(shell::AppBuilder builder, const ContextBuild& build,
                        const EventLoopBackend& backend);

}  // namespace app
