#pragma once
// Replacing a file's content so that a crash leaves either the old or the new content.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Writes to a temporary file beside the target, flushes it to disk, then renames it over the
// target. Nothing when it worked, else the reason. The directory must exist.
std::optional<std::string> replace_file_atomically(const std::filesystem::path& target,
                                                   std::string_view contents);

}  // namespace shell
