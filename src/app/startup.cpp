#include "app/startup.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>

#include "app/context_thread.hpp"
#include "zorvik/log.hpp"

namespace app {
namespace {

[[noreturn]] void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // The engine's threads end with the process; nothing is torn down first.
  std::_Exit(code);
}

[[noreturn]] void fail_startup(const std::string& line) {
  zorvik::log_err(line);
  end_process(kStartupFailure);
}

}  // namespace

platform::Expected<shell::AppContext> build_context_on_own_thread(const ContextBuild& build) {
  std::optional<platform::Expected<shell::AppContext>> result;
  auto thread_error = run_on_own_thread([&] {
    try {
      result = build();
    } catch (const std::exception& e) {
      result = platform::make_error(e.what());
    } catch (...) {
      result = platform::make_error("unknown failure");
    }
  });
  if (thread_error) return platform::make_error(*thread_error);
  if (!result || !platform::has_value(*result))
    return platform::make_error("the generated application context failed during creation" +
                                (result ? ": " + platform::error_of(*result) : std::string()));
  return std::move(*result);
}

void start(shell::AppBuilder builder, const ContextBuild& build, const EventLoopBackend& backend) {
  // Whoever started us may close our output; a log line must then fail quietly, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  auto context = build_context_on_own_thread(build);
  if (!platform::has_value(context)) fail_startup(platform::error_of(context));

  auto app = std::move(builder).build(std::get<shell::AppContext>(std::move(context)));
  if (!platform::has_value(app))
    fail_startup("error while running kelvo application: " + platform::error_of(app));
  auto code = backend(std::get<0>(app));
  if (!platform::has_value(code))
    fail_startup("error while running kelvo application: " + platform::error_of(code));
  end_process(std::get<int>(code));
}

}  // namespace app
