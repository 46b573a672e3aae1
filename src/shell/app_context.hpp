#pragma once
// The application context as the shell takes it: identity, windows, default icon, the page's
// embedded files and the permission grant with the directories its scopes name.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "shell/assets/web_asset_table.hpp"
#include "shell/calls/permission_authority.hpp"
#include "shell/calls/permission_grant.hpp"
#include "shell/window_config.hpp"

namespace shell {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string package_name;  // lower case
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  WindowIcon default_icon;
  WebAssetTable assets;
  PermissionGrant grant;
  ScopeDirectories scope_directories;
  // The local application-data directory, or "unknown path".
  platform::Expected<std::filesystem::path> local_data_dir = platform::make_error("unknown path");
};

}  // namespace shell
