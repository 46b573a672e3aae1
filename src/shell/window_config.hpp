#pragma once
// The settings of one application window and how its page is served, as the shell opens it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell {

// The window reads label (the name page calls come from), url, title, width and height (its
// default size), resizable, decorations, focus and visible. It opens every window in the list,
// whatever `create` says. The other fields are carried so that the configuration states the whole
// window set-up in one checked place; the values it gives them are what the GTK window and its
// web view do anyway (placed by the window manager, no size limits, not full-screen, opaque,
// script on, ordinary profile, no zoom keys, no policy or extra headers), so the window needs no
// code for them. Setting one of them to anything else changes nothing.
struct WindowConfig {
  std::string label;
  // Path of the start page inside the embedded assets.
  std::string url;
  // UTF-8.
  std::string title;
  // Logical pixels.
  double width = 800;
  double height = 600;
  // Unset: the system places the window.
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  // Unset: no limit.
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool create = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  // The shell takes file drops on the window; the page gets no drop events from the system.
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_enabled = true;
  // Page serving: no policy header, no extra headers, no API object injected into the page.
  std::optional<std::string> content_security_policy;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  bool inject_global_api = false;
};

// An RGBA image, 8 bits per channel, rows top to bottom.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

}  // namespace shell
