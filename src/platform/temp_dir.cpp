#include "platform/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

std::filesystem::path system_temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') return "/tmp";
  // Work paths are handed to children in other directories, so they must be absolute.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(dir, ec);
  return ec ? std::filesystem::path(dir) : absolute;
}

Expected<TempDir> TempDir::create() {
  const std::filesystem::path base = system_temp_dir();
  std::string pattern = (base / ".tmpXXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp draws the name and creates the directory in one step, so no name is ever shared.
  if (::mkdtemp(buffer.data()) == nullptr)
    return make_error(base.string() + ": " + std::strerror(errno));
  return TempDir(std::filesystem::path(buffer.data()));
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform
