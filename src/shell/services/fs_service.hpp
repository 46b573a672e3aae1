#pragma once
// The file-system service: the page's file calls, inside the file-system scope.
#include <memory>

#include "shell/services/plugin.hpp"
#include "shell/services/service.hpp"

namespace shell {

// exists, mkdir, read_dir, read_text_file, write_text_file. Each payload holds "path" and,
// optionally, "baseDir": "AppLocalData" (the path is then relative to the local data directory).
std::shared_ptr<Service> make_fs_service();
// The service as the plugin "fs".
Plugin fs_plugin();

}  // namespace shell
