#include "shell/backends/desktop_launcher.hpp"

#include <gio/gio.h>

namespace shell::backends {

UrlLauncher desktop_url_launcher() {
  return [](const std::string& url) -> std::optional<std::string> {
    GError* error = nullptr;
    // The URL goes to the handler as one argument; no command shell is involved.
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
    std::string reason =
        "failed to open url " + url + ": " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return reason;
  };
}

}  // namespace shell::backends
