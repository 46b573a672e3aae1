#pragma once
// The page's permission grant: every operation it may call, only from window "main" and only
// from the application's own pages, with file access limited to the application's directories.
#include <span>
#include <string_view>

#include "shell/calls/permission_grant.hpp"

namespace config {

struct GrantedService {
  std::string_view service;
  std::span<const std::string_view> operations;
};

// The granted operations by service, in key order; 111 in all.
std::span<const GrantedService> granted_services();

// Built on each call; the shell keeps one for the program's life.
shell::PermissionGrant page_grant();

}  // namespace config
