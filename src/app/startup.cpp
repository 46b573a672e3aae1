#include "app/startup.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/context_thread.hpp"
#include "platform/log.hpp"
#include "zorvik/engine.hpp"

namespace app {
namespace {

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  // The engine's threads end with the process; nothing else is torn down first.
  std::_Exit(code);
}

// A quit ends the run as Stop does, so that nothing the run started outlives the program.
void stop_active_run(shell::Application& app) {
  const auto handle = app.handle();
  const auto engine = handle.state<zorvik::ZorvikEngine>();
  if (!engine) return;
  zorvik::RunStateValue value{};
  {
    std::lock_guard lock(engine->run_state->mutex);
    value = engine->run_state->value;
  }
  if (value == zorvik::RunStateValue::Running || value == zorvik::RunStateValue::Paused)
    zorvik::stop_engine(*engine, handle);
}

[[noreturn]] void fail_startup(const std::string& line) {
  platform::log_err(line);
  end_process(kStartupFailure);
}

}  // namespace

platform::Expected<shell::AppContext> build_context_on_own_thread(const ContextBuild& build) {
  std::optional<platform::Expected<shell::AppContext>> result;
  auto thread = run_on_own_thread([&] {
    try {
      result = build();
    } catch (const std::exception& e) {
      result = platform::make_error(e.what());
    } catch (...) {
      result = platform::make_error("unknown failure");
    }
  });
  if (!thread) return platform::make_error(thread.error());
  if (!result || !*result)
    return platform::make_error("the generated application context failed during creation" +
                                (result ? ": " + result->error() : std::string()));
  return std::move(*result);
}

void start(shell::AppBuilder builder, const ContextBuild& build, shell::Backend& backend) {
  // Whoever started us may close our output; a log line must then fail quietly, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  auto context = build_context_on_own_thread(build);
  if (!context) fail_startup(context.error());

  auto app = std::move(builder).build(std::move(context).value());
  if (!app) fail_startup("error while running kelvo application: " + app.error());
  auto code = shell::run_backend(*app, backend);
  if (!code) fail_startup("error while running kelvo application: " + code.error());
  stop_active_run(**app);
  end_process(*code);
}

}  // namespace app
