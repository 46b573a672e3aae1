#pragma once
// The product window: every configured window as a GTK window with a WebKit web view showing
// the page from the application's own URI scheme.
#include <memory>

#include "shell/backend.hpp"

namespace shell::backends {

inline constexpr const char* kPageScheme = "kelvo";
inline constexpr const char* kPageOrigin = "kelvo://localhost";

// Opening initialises GTK and opens the windows: an error when there is no display.
// Its event loop runs until the last window is closed.
std::unique_ptr<Backend> window_backend();

}  // namespace shell::backends
