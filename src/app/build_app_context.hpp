#pragma once
// The application context: configuration, package information, default icon, embedded page
// files and permission grant, in the form the shell takes.
#include "platform/expected.hpp"
#include "shell/app_context.hpp"

namespace app {

platform::Expected<shell::AppContext> build_app_context();

}  // namespace app
