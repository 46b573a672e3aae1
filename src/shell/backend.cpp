/*
 * Starts a backend in a fixed order and turns its incoming page calls into answered JSON text,
 * working out whether the caller is one of the backend's own pages.
 */
#include "shell/backend.hpp"

#include "shell/calls/page_call_router.hpp"
#include "shell/calls/page_origin.hpp"

namespace shell {

platform::Expected<int> run_backend(const std::shared_ptr<Application>& app, Backend& backend) {
  // Every backend shows at least one window's page; none can open without one.
  if (app->context().windows.empty())
    return platform::make_error("the configuration has no window");
  auto opening = backend.open(app);
  if (auto* refused = std::get_if<platform::Error>(&opening)) return *refused;
  if (auto* ended = std::get_if<EndWithCode>(&opening)) return ended->exit_code;
  // The waker is installed only after a successful open, so a refused or ended start leaves the
  // queue without one.
  app->loop().set_waker(backend.waker(app->loop()));
  return backend.run_loop();
}

std::string page_json(const nlohmann::json& value) {
  // Compact output, non-ASCII kept as UTF-8 rather than escaped, and invalid UTF-8 replaced
  // instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_own_page(const Backend& backend, std::string_view url) {
  const OwnPages own = backend.own_pages();
  return is_own_page_url(url, own.origin, own.dev_server);
}

void answer_page_call(Application& app, const Backend& backend, const IncomingCall& call,
                      std::function<void(const std::string&)> reply) {
  const bool local = is_own_page(backend, call.page_url);
  const Caller caller{{call.window_label, call.window_label, local, call.page_url}, call.events};
  answer_page_message(app, caller, call.message, [reply = std::move(reply)](nlohmann::json answer) {
    reply(page_json(answer));
  });
}

}  // namespace shell
