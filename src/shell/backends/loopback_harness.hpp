#pragma once
// The loopback harness for browser tests: the application served over HTTP on 127.0.0.1, page
// calls over POST, events over a WebSocket. Not a mode of the product.
#include <memory>

#include "shell/backend.hpp"

namespace shell::backends {

// Paths the harness keeps for itself; everything else is the page's files.
inline constexpr const char* kHarnessStartPath = "/__kelvo/start";
inline constexpr const char* kHarnessCallPath = "/__kelvo/call";
inline constexpr const char* kHarnessEventsPath = "/__kelvo/events";

// Opening binds 127.0.0.1 on a free port and prints its address and its start URL (which carries
// this start's secret token) on standard output; its event loop serves until SIGINT or SIGTERM.
// The page runs as the application's first window.
std::unique_ptr<Backend> loopback_harness();

}  // namespace shell::backends
