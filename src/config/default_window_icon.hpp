#pragma once
// The icon of every window that sets none of its own: the application icon at 16 x 16.
#include "shell/window_config.hpp"

namespace config {

shell::WindowIcon default_window_icon();

}  // namespace config
