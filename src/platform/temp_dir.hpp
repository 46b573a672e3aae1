#pragma once
// A fresh directory in the system temporary directory, removed with its contents on every path.
#include <filesystem>

#include "platform/expected.hpp"

namespace platform {

class TempDir {
 public:
  // Creates "<$TMPDIR or /tmp>/.tmpXXXXXX" atomically, the six characters drawn at random.
  static Expected<TempDir> create();

  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Removes the directory and everything in it; failures are ignored.
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// $TMPDIR when set and not empty, else /tmp.
std::filesystem::path system_temp_dir();

}  // namespace platform
