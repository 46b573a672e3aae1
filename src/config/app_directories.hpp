#pragma once
// The application's per-user directories, each named after the application identifier.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/expected.hpp"
#include "shell/calls/permission_authority.hpp"

namespace config {

// Reads one environment variable; unset is nothing.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

struct AppDirectories {
  platform::Expected<std::filesystem::path> config;      // $APPCONFIG
  platform::Expected<std::filesystem::path> data;        // $APPDATA
  platform::Expected<std::filesystem::path> local_data;  // $APPLOCALDATA
  platform::Expected<std::filesystem::path> cache;       // $APPCACHE
  platform::Expected<std::filesystem::path> log;         // $APPLOG
};

// $XDG_DATA_HOME, else $HOME/.local/share, joined with the identifier; the error
// "unknown path" when neither gives an absolute directory.
platform::Expected<std::filesystem::path> local_data_dir(
    const EnvironmentLookup& env = process_environment);

AppDirectories app_directories(const EnvironmentLookup& env = process_environment);

// Makes the missing directories above dir, owner-only as the base-directory convention asks: a
// fresh account may have no ~/.local/share, and the page's first run makes only dir itself.
std::error_code make_missing_parents(const std::filesystem::path& dir);

// The same directories for the path scopes of the permission authority.
shell::ScopeDirectories scope_directories(const AppDirectories& directories);

}  // namespace config
