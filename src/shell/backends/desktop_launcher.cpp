#include "shell/backends/desktop_launcher.hpp"

#include <gio/gio.h>

namespace shell::backends {

UrlLauncher desktop_url_launcher() {
  return [](const std::string& url) -> platform::Expected<void> {
    GError* error = nullptr;
    // The URL goes to the handler as one argument; no command shell is involved.
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    std::string reason =
        "failed to open url " + url + ": " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return platform::make_error(std::move(reason));
  };
}

}  // namespace shell::backends
