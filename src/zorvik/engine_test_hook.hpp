#pragma once
// For tests only. Empty restores the default.
#include <functional>

namespace zorvik {

// When set, every run monitor thread hands its body to the hook instead of running it, so a
// test can hold a monitor back and run it later.
void set_run_monitor_hook(std::function<void(std::function<void()> monitor)> hook);
// When set, called on the starting thread before each script or monitor thread of a run is
// started.
void set_thread_start_hook(std::function<void()> hook);

}  // namespace zorvik
