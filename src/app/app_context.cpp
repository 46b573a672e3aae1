/*
 * Builds a fixed shell::AppContext: product name, version, identifier, one main window of 1080 by
 * 720, an asset lookup that fails for every path, and the gate rules the shell consults for calls,
 * file paths and URLs.
 */
#include "app/app_context.hpp"

#include <cstdlib>

namespace app {

// Placeholder until the configuration, the grant and the embedded assets are built.
platform::Expected<shell::AppContext> build_app_context() {
  shell::AppContext c;
  c.product_name = "Kelvo";
  c.version = "0.1.0";
  c.identifier = "dev.kelvo.app";
  c.windows.push_back({"main", "index.html", "Kelvo \u2726 Automated Hardware Testing", 1080, 720});
  c.assets = [](std::string_view) -> platform::Expected<shell::ServedAsset> {
    return platform::make_error("asset not found");
  };
  // XDG_DATA_HOME wins when set and non-empty; otherwise HOME/.local/share is used; with neither,
  // the lookup fails and fs_path_admitted refuses every path.
  c.local_data_dir = []() -> platform::Expected<std::filesystem::path> {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
      return std::filesystem::path(xdg) / "dev.kelvo.app";
    if (const char* home = std::getenv("HOME"); home && *home)
      return std::filesystem::path(home) / ".local/share" / "dev.kelvo.app";
    return platform::make_error("unknown path");
  };
  c.gate.judge = [](const shell::CallOrigin& o,
                    const std::string& key) -> std::optional<std::string> {
    if (o.window_label == "main" && o.local_page) return std::nullopt;
    return key + " not allowed";
  };
  auto dir = c.local_data_dir;
  c.gate.fs_path_admitted = [dir](const std::filesystem::path& p) {
    auto base = dir();
    if (!platform::has_value(base)) return false;
    auto rel = p.lexically_relative(std::get<0>(base));
    // For base /d: /d/x gives x and is admitted, /e gives ../e and is refused, and /d itself gives
    // ".", which is admitted.
    return !rel.empty() && *rel.begin() != "..";
  };
  c.gate.url_admitted = [](const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 ||
           url.rfind("mailto:", 0) == 0 || url.rfind("tel:", 0) == 0;
  };
  return c;
}

}  // namespace app
