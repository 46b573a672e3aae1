#pragma once
// The page's permission grant: every operation it may call, only from window "main" and only
// from the application's own pages, with file access limited to the application's directories.
#include "shell/calls/permission_grant.hpp"

namespace config {

// Built on each call; the shell keeps one for the program's life.
shell::PermissionGrant page_grant();

}  // namespace config
