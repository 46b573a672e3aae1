#pragma once
// A thread made only to run one function on a large stack, waited for by its creator.
#include <cstddef>
#include <functional>

#include "platform/expected.hpp"

namespace app {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "gen-app-context";

// Runs body on a new thread with that stack size and name and waits for it to end. Success
// when it ran; else the fatal start-up text with the system's error.
platform::Expected<void> run_on_own_thread(const std::function<void()>& body,
                                           std::size_t stack_size = kContextStackSize,
                                           const char* name = kContextThreadName);

}  // namespace app
