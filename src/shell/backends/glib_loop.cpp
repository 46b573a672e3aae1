#include "shell/backends/glib_loop.hpp"

#include <glib.h>

namespace shell::backends {
namespace {

gboolean drain_once(gpointer data) {
  static_cast<Application*>(data)->loop().drain();
  return G_SOURCE_REMOVE;
}

}  // namespace

void attach_to_main_loop(const std::shared_ptr<Application>& app) {
  // The application lives until the process ends, so the raw pointer stays valid.
  Application* raw = app.get();
  raw->loop().set_waker([raw] { g_idle_add_full(G_PRIORITY_DEFAULT, drain_once, raw, nullptr); });
}

std::string page_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace shell::backends
