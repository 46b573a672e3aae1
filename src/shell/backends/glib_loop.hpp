#pragma once
// Ties the application's loop queue to the GLib main loop of the thread that runs it.
#include <functional>

#include "shell/loop_queue.hpp"

namespace shell::backends {

// Queued work (events raised on any thread) then runs on the default main context, in order.
std::function<void()> main_loop_waker(LoopQueue& queue);

// SIGTERM and SIGINT then call quit on the default main context instead of ending the process
// at once, so the program ends as after a close of its window.
void quit_on_termination_signals(std::function<void()> quit);

}  // namespace shell::backends
