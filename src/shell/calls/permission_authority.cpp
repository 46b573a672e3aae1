/*
 * Decides whether a page may make a service call by narrowing the grant's entries for the call's
 * key in stages: window or web view, then kind of page, then the denied entries. The entries that
 * survive add their operation scopes to the service-wide scope. That combined scope then checks
 * each path argument and the URL argument. Path patterns compare whole components of resolved
 * paths against a few directory variables. URL patterns are shell globs.
 */
#include "shell/calls/permission_authority.hpp"

#include <fnmatch.h>

#include <array>
#include <system_error>

namespace shell {
namespace {

bool glob_matches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

bool any_glob_matches(const std::vector<std::string>& patterns, const std::string& text) {
  for (const auto& pattern : patterns) {
    if (glob_matches(pattern, text)) return true;
  }
  return false;
}

// One matching window or web view pattern is enough; an entry with both lists empty matches no
// caller.
bool entry_matches_window(const GrantEntry& entry, const CallOrigin& origin) {
  return any_glob_matches(entry.window_patterns, origin.window_label) ||
         any_glob_matches(entry.webview_patterns, origin.webview_label);
}

bool entry_matches_page(const GrantEntry& entry, const CallOrigin& origin) {
  // The application's own pages depend only on local_pages. Other pages need a matching URL
  // pattern, whatever local_pages says.
  if (origin.local_page) return entry.local_pages;
  return any_glob_matches(entry.remote_url_patterns, origin.page_url);
}

// "plugin:fs|read_text_file" -> "fs".
std::string_view service_of(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  // A key without the prefix or without a bar yields an empty view.
  if (!key.starts_with(prefix)) return {};
  key.remove_prefix(prefix.size());
  auto bar = key.find('|');
  if (bar == std::string_view::npos) return {};
  return key.substr(0, bar);
}

const std::optional<std::filesystem::path>* directory_of(std::string_view variable,
                                                         const ScopeDirectories& dirs) {
  // Only these five variables are known; any other makes the pattern admit nothing.
  if (variable == "$APPCONFIG") return &dirs.app_config;
  if (variable == "$APPDATA") return &dirs.app_data;
  if (variable == "$APPLOCALDATA") return &dirs.app_local_data;
  if (variable == "$APPCACHE") return &dirs.app_cache;
  if (variable == "$APPLOG") return &dirs.app_log;
  return nullptr;
}

// Path components without empty ones, so "/a/b/" and "/a/b" compare equal.
std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> parts;
  // Iterating "/a/b/" yields "/", "a", "b" and an empty last element, so the root is kept as a
  // component and only the trailing empty one is dropped.
  for (const auto& part : p) {
    if (!part.empty()) parts.push_back(part.string());
  }
  return parts;
}

// A pattern is "$VAR" (the directory itself) or "$VAR/**" (anything below it). Any other
// shape admits nothing.
bool path_pattern_matches(std::string_view pattern, const ScopeDirectories& dirs,
                          const std::vector<std::string>& target) {
  bool below = false;
  if (pattern.ends_with("/**")) {
    below = true;
    pattern.remove_suffix(3);
  }
  const auto* dir = directory_of(pattern, dirs);
  if (dir == nullptr || !dir->has_value()) return false;
  // The base is resolved the same way as the target, so a symlinked application directory still
  // lines up with resolved targets. A base that cannot be resolved admits nothing.
  auto base_path = normalize_path(**dir);
  if (!base_path) return false;
  auto base = components(*base_path);
  if (below ? target.size() <= base.size() : target.size() != base.size()) return false;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (target[i] != base[i]) return false;
  }
  return true;
}

template <class Match>
bool list_matches(const std::vector<nlohmann::json>& list, const char* member, Match match) {
  for (const auto& item : list) {
    // Items that are not objects, or that lack a string under member, are skipped, so "url"
    // entries never affect a path check and "path" entries never affect a URL check.
    if (!item.is_object()) continue;
    auto it = item.find(member);
    if (it != item.end() && it->is_string() && match(it->get<std::string>())) return true;
  }
  return false;
}

bool path_in_scope(const Scope& scope, const ScopeDirectories& dirs,
                   const std::filesystem::path& normalized) {
  auto target = components(normalized);
  auto match = [&](const std::string& pattern) {
    return path_pattern_matches(pattern, dirs, target);
  };
  // Any deny match wins. An empty allow list admits nothing.
  return !list_matches(scope.deny, "path", match) && list_matches(scope.allow, "path", match);
}

void append_scope(Scope& into, const Scope& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

Refused refuse(std::string_view key, std::string_view reason) {
  return Refused{std::string(key) + " not allowed: " + std::string(reason)};
}

}  // namespace

bool is_engine_command(std::string_view key) {
  static constexpr std::array<std::string_view, 4> commands = {"start_engine", "pause_engine",
                                                               "continue_engine", "stop_engine"};
  for (auto command : commands) {
    if (key == command) return true;
  }
  return false;
}

std::optional<std::filesystem::path> normalize_path(const std::filesystem::path& path) {
  const auto& text = path.native();
  // Relative paths are refused before touching the file system. The NUL check matters because
  // system calls would stop reading the path at that byte.
  if (text.find('\0') != std::string::npos || !path.is_absolute()) return std::nullopt;
  // Resolves the existing leading part through the system (so "link/.." goes where the system
  // goes), then folds "." and ".." of the rest lexically.
  std::error_code error;
  // Failures such as a symlink loop or an unreadable directory set error instead of throwing.
  auto resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

platform::Expected<std::filesystem::path> check_path_scope(const Scope& scope,
                                                           const ScopeDirectories& directories,
                                                           const std::filesystem::path& path) {
  auto normalized = normalize_path(path);
  if (!normalized || !path_in_scope(scope, directories, *normalized)) {
    return platform::make_error("forbidden path: " + path.string());
  }
  return *normalized;
}

bool url_in_scope(const Scope& scope, std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return false;
  std::string text(url);
  auto match = [&](const std::string& pattern) { return glob_matches(pattern, text); };
  return !list_matches(scope.deny, "url", match) && list_matches(scope.allow, "url", match);
}

Judgement judge_call(const PermissionGrant& grant, const CallOrigin& origin, std::string_view key,
                     const ScopedArguments& arguments, const ScopeDirectories& directories) {
  // Engine commands skip the grant, the window, the page and the scopes entirely.
  if (is_engine_command(key)) return PassThrough{};

  auto allowed = grant.allowed.find(key);
  // A key with no entry, or with an empty list of entries, is refused before anything else is
  // looked at.
  if (allowed == grant.allowed.end() || allowed->second.empty()) {
    return refuse(key, "the permission grant has no entry for it");
  }

  // Window and page are filtered in two passes so that each failure gives its own message.
  std::vector<const GrantEntry*> on_window;
  for (const auto& entry : allowed->second) {
    if (entry_matches_window(entry, origin)) on_window.push_back(&entry);
  }
  if (on_window.empty()) {
    return refuse(key, "not granted to window '" + origin.window_label + "'");
  }

  std::vector<const GrantEntry*> granted;
  for (const auto* entry : on_window) {
    if (entry_matches_page(*entry, origin)) granted.push_back(entry);
  }
  if (granted.empty())
    return refuse(key, "not granted to a page that is not the application's own");

  // A denied entry refuses only when both its window and its page match this caller. It is checked
  // after the allowed entries, so a call with no grant reports that first.
  if (auto denied = grant.denied.find(key); denied != grant.denied.end()) {
    for (const auto& entry : denied->second) {
      if (entry_matches_window(entry, origin) && entry_matches_page(entry, origin)) {
        return refuse(key, "denied by the permission grant");
      }
    }
  }

  // The service-wide scope, joined by the operation scopes of the entries that granted the call.
  Scope scope;
  bool scoped = false;
  if (auto it = grant.service_scopes.find(service_of(key)); it != grant.service_scopes.end()) {
    append_scope(scope, it->second);
    scoped = true;
  }
  for (const auto* entry : granted) {
    if (!entry->scope_id) continue;
    if (auto it = grant.operation_scopes.find(*entry->scope_id);
        it != grant.operation_scopes.end()) {
      append_scope(scope, it->second);
      scoped = true;
    }
  }

  Admitted admitted;
  for (const auto& path : arguments.paths) {
    // With no scope at all, the paths pass through in the form the service gave them, without
    // being resolved.
    if (!scoped) {
      admitted.paths.push_back(path);
      continue;
    }
    auto checked = check_path_scope(scope, directories, path);
    // The first path outside the scope refuses the whole call.
    if (!checked) return Refused{checked.error()};
    admitted.paths.push_back(std::move(checked).value());
  }
  // open_url is always checked. With no scope the allow list is empty, so open_url is then
  // refused. Other keys are checked only when a scope exists and they carry a URL.
  if (key == "plugin:opener|open_url" || (scoped && arguments.url)) {
    // A missing URL appears as an empty string in the refusal message.
    auto url = arguments.url.value_or("");
    if (!arguments.url || !url_in_scope(scope, url)) {
      return Refused{"not allowed to open url " + url};
    }
  }
  return admitted;
}

}  // namespace shell
