#pragma once
// Which service operations the page may call, from where, and with which arguments.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

// One way an operation is granted.
struct GrantEntry {
  // True: the application's own pages (served from the embedded assets) may call it.
  bool local_pages = true;
  // Glob patterns over the address of a page that is not the application's own.
  std::vector<std::string> remote_url_patterns;
  // Glob patterns over the label of the calling page's window, and of its web view.
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  // Key into PermissionGrant::operation_scopes; unset means only the service-wide scope applies.
  std::optional<std::uint64_t> scope_id;
};

// Allow and deny lists, each of JSON objects such as {"path": "$APPLOCALDATA/**"} or
// {"url": "https://*"}.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionGrant {
  // Keyed by operation key, "plugin:<service>|<operation>".
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  std::map<std::uint64_t, Scope> operation_scopes;
  // Keyed by service name ("fs", "opener").
  std::map<std::string, Scope, std::less<>> service_scopes;
};

}  // namespace shell
