#include "app/build_app_context.hpp"

#include "config/app_config.hpp"
#include "config/app_directories.hpp"
#include "config/default_window_icon.hpp"
#include "config/identity.hpp"
#include "config/page_grant.hpp"
#include "shell/assets/embedded_assets.hpp"

namespace app {

platform::Expected<shell::AppContext> build_app_context() {
  const auto configuration = config::app_config();
  const auto directories = config::app_directories();
  const auto& v = config::version;

  shell::AppContext c;
  c.product_name = std::string(configuration.product_name);
  c.version = std::string(configuration.version);
  c.identifier = std::string(configuration.identifier);
  c.package = {
      std::string(config::product_name),
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch),
      std::string(config::package_name)};
  c.windows = configuration.windows;
  c.default_icon = config::default_window_icon();
  c.assets = shell::embedded_asset_table();
  c.grant = config::page_grant();
  c.scope_directories = config::scope_directories(directories);
  c.local_data_dir = directories.local_data;
  // Without them the page's first run cannot make the directory and no file call works; a
  // failure here shows as the page's own failing calls.
  if (directories.local_data) config::make_missing_parents(*directories.local_data);
  return c;
}

}  // namespace app
