#pragma once
// The product window: every configured window as a GTK window with a WebKit web view showing
// the page from the application's own URI scheme.
#include <memory>

#include "platform/expected.hpp"
#include "shell/application.hpp"

namespace shell::backends {

inline constexpr const char* kPageScheme = "kelvo";
inline constexpr const char* kPageOrigin = "kelvo://localhost";

class WindowShell;

// Initialises GTK and opens the windows; an error when there is no display or no window.
platform::Expected<std::shared_ptr<WindowShell>> open_windows(std::shared_ptr<Application> app);

// Runs the event loop until the last window is closed; the loop's exit code.
int run_event_loop(WindowShell& shell);

}  // namespace shell::backends
