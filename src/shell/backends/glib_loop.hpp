#pragma once
// Ties the application's loop queue to the GLib main loop of the thread that runs it.
#include <functional>

#include "shell/loop_queue.hpp"

namespace shell::backends {

// Queued work (events raised on any thread) then runs on the default main context, in order.
std::function<void()> main_loop_waker(LoopQueue& queue);

}  // namespace shell::backends
