#include "shell/backends/glib_loop.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

namespace shell::backends {
namespace {

gboolean drain_once(gpointer data) {
  static_cast<LoopQueue*>(data)->drain();
  return G_SOURCE_REMOVE;
}

gboolean on_termination_signal(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;
}

void drop_quit(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void quit_on_termination_signals(std::function<void()> quit) {
  for (const int signal : {SIGTERM, SIGINT})
    g_unix_signal_add_full(G_PRIORITY_HIGH, signal, on_termination_signal,
                           new std::function<void()>(quit), drop_quit);
}

std::function<void()> main_loop_waker(LoopQueue& queue) {
  // The queue lives as long as the application, which lives until the process ends, so the raw
  // pointer stays valid.
  LoopQueue* raw = &queue;
  return [raw] { g_idle_add_full(G_PRIORITY_DEFAULT, drain_once, raw, nullptr); };
}

}  // namespace shell::backends
