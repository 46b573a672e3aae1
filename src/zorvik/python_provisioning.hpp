#pragma once
// Finding, or installing, the Python interpreter that Code nodes run with.
#include <filesystem>
#include <optional>
#include <string>

namespace zorvik {

// The private interpreter's path, "python3", or nothing when no interpreter is usable.
// Keeps no state: every call decides afresh.
std::optional<std::string> resolve_python();

// True when the path names a regular file (links followed); false on every error.
bool is_existing_file(const std::filesystem::path& path);

}  // namespace zorvik
