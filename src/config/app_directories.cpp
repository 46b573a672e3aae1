/*
 * Works out the application's per-user directories from the XDG base-directory variables, with
 * HOME as the fallback, and creates missing parent directories. Each directory is resolved on its
 * own, so one that cannot be resolved holds the error "unknown path" while the others still
 * succeed. scope_directories then turns those errors into empty optionals. The environment comes
 * through a lookup function, so any lookup can stand in for process_environment.
 */
#include "config/app_directories.hpp"

#include <cstdlib>
#include <vector>

#include "config/identity.hpp"

namespace config {
namespace {

using platform::Expected;
using Path = std::filesystem::path;

// Relative or empty values are invalid and ignored, as the base-directory convention says.
std::optional<Path> absolute_variable(const EnvironmentLookup& env, const char* name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  Path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// $<variable>, else $HOME/<fallback>; then the identifier, and <suffix> below it.
Expected<Path> base_directory(const EnvironmentLookup& env, const char* variable,
                              const char* home_fallback, const char* suffix = nullptr) {
  auto base = absolute_variable(env, variable);
  if (!base) {
    auto home = absolute_variable(env, "HOME");
    if (!home) return platform::make_error("unknown path");
    // Example: with XDG_STATE_HOME unset and HOME=/home/u, the log directory becomes
    // /home/u/.local/state/<identifier>/logs; with XDG_STATE_HOME=/s it becomes
    // /s/<identifier>/logs.
    base = *home / home_fallback;
  }
  auto dir = *base / std::string(app_identifier);
  if (suffix != nullptr) dir /= suffix;
  return dir;
}

std::optional<Path> known(const Expected<Path>& dir) {
  if (!dir) return std::nullopt;
  return *dir;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Expected<Path> local_data_dir(const EnvironmentLookup& env) {
  return base_directory(env, "XDG_DATA_HOME", ".local/share");
}

AppDirectories app_directories(const EnvironmentLookup& env) {
  return AppDirectories{
      .config = base_directory(env, "XDG_CONFIG_HOME", ".config"),
      // Data and local data are one directory here.
      .data = local_data_dir(env),
      .local_data = local_data_dir(env),
      .cache = base_directory(env, "XDG_CACHE_HOME", ".cache"),
      .log = base_directory(env, "XDG_STATE_HOME", ".local/state", "logs"),
  };
}

std::error_code make_missing_parents(const Path& dir) {
  std::error_code error;
  std::vector<Path> missing;
  // Walks upward from the parent of dir and collects each directory that does not exist. It stops
  // at the first one that exists, or at the root or an empty path, neither of which has a relative
  // part.
  for (Path p = dir.parent_path(); p.has_relative_path(); p = p.parent_path()) {
    if (std::filesystem::exists(p, error)) break;
    if (error) return error;
    missing.push_back(p);
  }
  // Creates the missing directories from the outermost inward, because create_directory makes only
  // one level at a time.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // One made meanwhile by someone else counts as made and keeps its mode.
    const bool made = std::filesystem::create_directory(*it, error);
    if (error) return error;
    if (!made) continue;
    // Only directories this call made are narrowed to owner read, write and search; dir itself is
    // left for the caller to create.
    std::filesystem::permissions(*it, std::filesystem::perms::owner_all, error);
    if (error) return error;
  }
  return {};
}

shell::ScopeDirectories scope_directories(const AppDirectories& directories) {
  return shell::ScopeDirectories{
      .app_config = known(directories.config),
      .app_data = known(directories.data),
      .app_local_data = known(directories.local_data),
      .app_cache = known(directories.cache),
      .app_log = known(directories.log),
  };
}

}  // namespace config
