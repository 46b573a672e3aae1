#pragma once
// The application configuration: identity and the one window, compiled into the program.
#include <span>
#include <string_view>
#include <vector>

#include "config/identity.hpp"
#include "shell/window_config.hpp"

namespace config {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view window_title = "Kelvo \u2726 Automated Hardware Testing";

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  // Carried as stated, not acted on: the program shows no tray icon.
  bool tray_icon = false;
  // Exactly one: the window "main".
  std::vector<shell::WindowConfig> windows;
};

shell::WindowConfig main_window();
AppConfig app_config();

// The icon files of the application bundle, relative to the source root, in bundle order. Only
// packaging would read them; the running program does not, and the window gets its icon from the
// default window icon.
std::span<const std::string_view> bundle_icons();

}  // namespace config
