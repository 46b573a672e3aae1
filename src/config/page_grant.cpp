/*
 * Builds the page's permission grant from fixed tables: one array of operation names per service,
 * gathered into services in key order. page_grant pairs each service with each of its operations
 * to form keys of the form plugin:<service>|<operation>. Every key gets the same single entry,
 * which admits the local pages in window main. The grant also carries path scopes for fs and url
 * scopes for opener.
 */
#include "config/page_grant.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace config {
namespace {

using namespace std::string_view_literals;

// The sv literals make each array's element type std::string_view, so every array converts to
// std::span<const std::string_view> in services without copying the names.
constexpr std::array app_operations = {"identifier"sv, "name"sv, "shell_version"sv, "version"sv};
constexpr std::array event_operations = {"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
// Every read and write operation of the file-system service; `size` is not granted.
constexpr std::array fs_operations = {"copy_file"sv,
                                      "create"sv,
                                      "exists"sv,
                                      "fstat"sv,
                                      "ftruncate"sv,
                                      "lstat"sv,
                                      "mkdir"sv,
                                      "open"sv,
                                      "read"sv,
                                      "read_dir"sv,
                                      "read_file"sv,
                                      "read_text_file"sv,
                                      "read_text_file_lines"sv,
                                      "read_text_file_lines_next"sv,
                                      "remove"sv,
                                      "rename"sv,
                                      "seek"sv,
                                      "stat"sv,
                                      "truncate"sv,
                                      "unwatch"sv,
                                      "watch"sv,
                                      "write"sv,
                                      "write_file"sv,
                                      "write_text_file"sv};
constexpr std::array image_operations = {"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv,
                                         "size"sv};
constexpr std::array menu_operations = {"append"sv,
                                        "create_default"sv,
                                        "get"sv,
                                        "insert"sv,
                                        "is_checked"sv,
                                        "is_enabled"sv,
                                        "items"sv,
                                        "new"sv,
                                        "popup"sv,
                                        "prepend"sv,
                                        "remove"sv,
                                        "remove_at"sv,
                                        "set_accelerator"sv,
                                        "set_as_app_menu"sv,
                                        "set_as_help_menu_for_nsapp"sv,
                                        "set_as_window_menu"sv,
                                        "set_as_windows_menu_for_nsapp"sv,
                                        "set_checked"sv,
                                        "set_enabled"sv,
                                        "set_icon"sv,
                                        "set_text"sv,
                                        "text"sv};
constexpr std::array opener_operations = {"open_url"sv, "reveal_item_in_dir"sv};
constexpr std::array path_operations = {
    "basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
    "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv};
// A single operation still needs its own array so that it can sit in services as a span like the
// others.
constexpr std::array resources_operations = {"close"sv};
constexpr std::array tray_operations = {"get_by_id"sv,
                                        "new"sv,
                                        "remove_by_id"sv,
                                        "set_icon"sv,
                                        "set_icon_as_template"sv,
                                        "set_menu"sv,
                                        "set_show_menu_on_left_click"sv,
                                        "set_temp_dir_path"sv,
                                        "set_title"sv,
                                        "set_tooltip"sv,
                                        "set_visible"sv};
constexpr std::array webview_operations = {"get_all_webviews"sv, "internal_toggle_devtools"sv,
                                           "webview_position"sv, "webview_size"sv};
// The window queries and the maximize toggle; nothing that moves, resizes, shows, hides,
// closes or restyles a window.
constexpr std::array window_operations = {"available_monitors"sv,
                                          "current_monitor"sv,
                                          "cursor_position"sv,
                                          "get_all_windows"sv,
                                          "inner_position"sv,
                                          "inner_size"sv,
                                          "internal_toggle_maximize"sv,
                                          "is_always_on_top"sv,
                                          "is_closable"sv,
                                          "is_decorated"sv,
                                          "is_enabled"sv,
                                          "is_focused"sv,
                                          "is_fullscreen"sv,
                                          "is_maximizable"sv,
                                          "is_maximized"sv,
                                          "is_minimizable"sv,
                                          "is_minimized"sv,
                                          "is_resizable"sv,
                                          "is_visible"sv,
                                          "monitor_from_point"sv,
                                          "outer_position"sv,
                                          "outer_size"sv,
                                          "primary_monitor"sv,
                                          "scale_factor"sv,
                                          "theme"sv,
                                          "title"sv};

// Pairs a service name with a view of its operation table; the span owns nothing and points at the
// constexpr arrays above, which live for the whole program.
struct GrantedService {
  std::string_view service;
  std::span<const std::string_view> operations;
};

// The granted operations by service, in key order; 111 in all.
const std::array<GrantedService, 11> services = {{
    {"app", app_operations},
    {"event", event_operations},
    {"fs", fs_operations},
    {"image", image_operations},
    {"menu", menu_operations},
    {"opener", opener_operations},
    {"path", path_operations},
    {"resources", resources_operations},
    {"tray", tray_operations},
    {"webview", webview_operations},
    {"window", window_operations},
}};

// The five directory variables, the same names and order as the labels on the fields of
// AppDirectories.
constexpr std::array app_directory_variables = {"$APPCONFIG"sv, "$APPDATA"sv, "$APPLOCALDATA"sv,
                                                "$APPCACHE"sv, "$APPLOG"sv};

// A new scope on each call; every pattern is built as a std::string, so the scope owns its text.
shell::Scope fs_scope() {
  shell::Scope scope;
  // The read set and the write set each bring the same ten patterns; both copies stay.
  for (int set = 0; set < 2; ++set) {
    for (auto variable : app_directory_variables) {
      scope.allow.push_back({{"path", std::string(variable)}});
      scope.allow.push_back({{"path", std::string(variable) + "/**"}});
    }
  }
  return scope;
}

shell::Scope opener_scope() {
  shell::Scope scope;
  // Four url patterns, one per scheme (mailto, tel, http and https), each followed by a wildcard.
  for (auto pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    scope.allow.push_back({{"url", pattern}});
  }
  return scope;
}

}  // namespace

shell::PermissionGrant page_grant() {
  // One entry shared by every key: local pages allowed, no remote url patterns, window "main"
  // only, an empty webview pattern list and no scope id.
  const shell::GrantEntry entry{
      .local_pages = true,
      .remote_url_patterns = {},
      .window_patterns = {"main"},
      .webview_patterns = {},
      .scope_id = std::nullopt,
  };
  shell::PermissionGrant grant;
  // Goes through services in key order, and through each table in its listed order.
  for (const auto& service : services) {
    for (auto operation : service.operations) {
      // For example, service fs and operation read_file give the key "plugin:fs|read_file".
      auto key = "plugin:" + std::string(service.service) + "|" + std::string(operation);
      // Assignment replaces any earlier list, so a key met twice would end with one entry rather
      // than two.
      grant.allowed[key] = {entry};
    }
  }
  // Only fs and opener get scopes; the other nine services have keys with no scope attached.
  grant.service_scopes["fs"] = fs_scope();
  grant.service_scopes["opener"] = opener_scope();
  return grant;
}

}  // namespace config
