#include "config/app_config.hpp"

#include <array>

namespace config {

shell::WindowConfig main_window() {
  shell::WindowConfig window;
  window.label = std::string(main_window_label);
  window.url = "index.html";
  window.title = std::string(window_title);
  window.width = 1080;
  window.height = 720;
  // Every other field keeps its default: placed by the system, no size limits, resizable,
  // maximizable, minimizable, closable, focused, visible, decorated, file drops taken by the
  // shell, zoom hot keys off, script on, no policy, no extra headers, no injected API.
  return window;
}

AppConfig app_config() {
  return AppConfig{
      .product_name = product_name,
      .version = version_text,
      .identifier = app_identifier,
      .tray_icon = has_tray_icon,
      .windows = {main_window()},
  };
}

std::span<const std::string_view> bundle_icons() {
  static constexpr std::array<std::string_view, 24> icons = {
      "icons/macos/AppIcon.icns",
      "icons/ios/AppIcon-20@2x.png",
      "icons/ios/AppIcon-20@2x~ipad.png",
      "icons/ios/AppIcon-20@3x.png",
      "icons/ios/AppIcon-20~ipad.png",
      "icons/ios/AppIcon-29.png",
      "icons/ios/AppIcon-29@2x.png",
      "icons/ios/AppIcon-29@2x~ipad.png",
      "icons/ios/AppIcon-29@3x.png",
      "icons/ios/AppIcon-29~ipad.png",
      "icons/ios/AppIcon-40@2x.png",
      "icons/ios/AppIcon-40@2x~ipad.png",
      "icons/ios/AppIcon-40@3x.png",
      "icons/ios/AppIcon-40~ipad.png",
      "icons/ios/AppIcon-60@2x~car.png",
      "icons/ios/AppIcon-60@3x~car.png",
      "icons/ios/AppIcon-83.5@2x~ipad.png",
      "icons/ios/AppIcon@2x.png",
      "icons/ios/AppIcon@2x~ipad.png",
      "icons/ios/AppIcon@3x.png",
      "icons/ios/AppIcon~ios-marketing.png",
      "icons/ios/AppIcon~ipad.png",
      "icons/web/icon-512.png",
      "icons/windows/AppIcon.ico",
  };
  return icons;
}

}  // namespace config
