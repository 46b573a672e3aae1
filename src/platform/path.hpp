#pragma once
// Text paths joined with "/", as the engine builds them.
#include <string>

namespace platform {

// dir and name joined by one "/": none is added when dir is empty or already ends with one.
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace platform
