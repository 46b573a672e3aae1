/*
 * Builds the "fs" plugin, which adds no page script, and the "opener" plugin with its link-click
 * script.
 */
#include "shell/services/plugin.hpp"

#include "shell/services/fs_service.hpp"

namespace shell {

Plugin fs_plugin() { return {"fs", make_fs_service(), {}}; }

Plugin opener_plugin(UrlLauncher launcher) {
  return {"opener", make_opener_service(std::move(launcher)), opener_page_script()};
}

}  // namespace shell
