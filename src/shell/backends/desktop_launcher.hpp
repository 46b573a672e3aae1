#pragma once
// The desktop's default handler for a URL (the browser, the mail program, ...).
#include "shell/services/opener_service.hpp"

namespace shell::backends {

UrlLauncher desktop_url_launcher();

}  // namespace shell::backends
