#pragma once
// The loopback harness's start, shared by every harness executable: the application's whole
// assembly served to a browser on 127.0.0.1. A harness with test-only calls passes them here.
#include "shell/application.hpp"

namespace harness {

// `extra` is asked first for every command that addresses no plugin; what it does not take (it
// returns false) goes to the application's own handler. Empty: the application's handler alone.
[[noreturn]] void run(shell::CommandHandler extra = {});

}  // namespace harness
