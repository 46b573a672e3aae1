#include "shell/backends/glib_loop.hpp"

#include <glib.h>

namespace shell::backends {
namespace {

gboolean drain_once(gpointer data) {
  static_cast<LoopQueue*>(data)->drain();
  return G_SOURCE_REMOVE;
}

}  // namespace

std::function<void()> main_loop_waker(LoopQueue& queue) {
  // The queue lives as long as the application, which lives until the process ends, so the raw
  // pointer stays valid.
  LoopQueue* raw = &queue;
  return [raw] { g_idle_add_full(G_PRIORITY_DEFAULT, drain_once, raw, nullptr); };
}

}  // namespace shell::backends
