#pragma once
// For tests only: when set, every run monitor thread hands its body to the hook instead of
// running it, so a test can hold a monitor back and run it later. Empty restores the default.
#include <functional>

namespace zorvik {

void set_run_monitor_hook(std::function<void(std::function<void()> monitor)> hook);

}  // namespace zorvik
