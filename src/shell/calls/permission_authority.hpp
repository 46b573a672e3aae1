#pragma once
// Judges every service call of the page against the permission grant. Pure: it reads the grant,
// the call and, for path scopes, the file system (to resolve symlinks); it runs nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/expected.hpp"
#include "shell/calls/permission_grant.hpp"

namespace shell {

// Where a call comes from.
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  // True when the calling page was served from the embedded assets.
  bool local_page = false;
  // The calling page's address; read only for pages that are not the application's own.
  std::string page_url;
};

// What the scopes judge of a call's arguments: every path the operation touches, absolute, with
// its base directory already joined; and for "plugin:opener|open_url" the URL.
struct ScopedArguments {
  std::vector<std::filesystem::path> paths;
  std::optional<std::string> url;
};

// The directories that the variables of path patterns stand for; an unset one matches nothing.
struct ScopeDirectories {
  std::optional<std::filesystem::path> app_config;      // $APPCONFIG
  std::optional<std::filesystem::path> app_data;        // $APPDATA
  std::optional<std::filesystem::path> app_local_data;  // $APPLOCALDATA
  std::optional<std::filesystem::path> app_cache;       // $APPCACHE
  std::optional<std::filesystem::path> app_log;         // $APPLOG
};

// One of the four engine commands: hand it to the command handler unchecked.
struct PassThrough {};
// Allowed. The service works on these paths: the call's paths in the same order, normalised
// (".", "..", repeated separators and the symlinks of their existing part resolved).
struct Admitted {
  std::vector<std::filesystem::path> paths;
};
struct Refused {
  std::string message;
};
using Judgement = std::variant<PassThrough, Admitted, Refused>;

bool is_engine_command(std::string_view key);

// The whole judgement, in order: engine commands pass; then the grant's entry for the key, the
// window, the kind of page, the denied operations, and the service's scopes over the arguments.
Judgement judge_call(const PermissionGrant& grant, const CallOrigin& origin, std::string_view key,
                     const ScopedArguments& arguments, const ScopeDirectories& directories);

// The path scope on its own: the normalised path when an allow entry of "path" patterns admits
// it and no deny entry does, else the error "forbidden path: <path>".
platform::Expected<std::filesystem::path> check_path_scope(const Scope& scope,
                                                           const ScopeDirectories& directories,
                                                           const std::filesystem::path& path);

// The URL scope on its own: an allow entry of "url" patterns matches and no deny entry does.
bool url_in_scope(const Scope& scope, std::string_view url);

// Resolves an absolute path the way the system would when opening it; nothing when it cannot be
// resolved (a relative path, a NUL byte, a symlink loop, an unreadable directory).
std::optional<std::filesystem::path> normalize_path(const std::filesystem::path& path);

}  // namespace shell
