#pragma once
// The application service: the read-only values of the application handle.
#include <memory>

#include "shell/services/service.hpp"

namespace shell {

// name, version, identifier and shell_version (the shell is built with the program, so it
// answers the program's version).
std::shared_ptr<Service> make_app_service();

}  // namespace shell
