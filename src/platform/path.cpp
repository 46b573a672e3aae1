/*
 * Joins dir and name, adding a slash only when dir is non-empty and does not already end with one.
 */
#include "platform/path.hpp"

namespace platform {

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace platform
