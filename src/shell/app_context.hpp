#pragma once
// What the shell needs from the application context: the windows to open, the page's files,
// the authority over service calls and the application's directories.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "shell/page_call.hpp"

namespace shell {

struct WindowOptions {
  std::string label;
  std::string page;  // a path into the page's files, e.g. "index.html"
  std::string title;
  double width = 800;
  double height = 600;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool zoom_hotkeys = false;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel
};

// One file of the page, as served.
struct ServedAsset {
  std::string bytes;
  std::string content_type;
};

// Request path to served file, or the error "asset not found".
using AssetSource = std::function<platform::Expected<ServedAsset>(std::string_view request_path)>;

// The permission authority as the router uses it.
struct CallGate {
  // Nothing when the page may call the operation; else the refusal text.
  std::function<std::optional<std::string>(const CallOrigin&, const std::string& operation_key)>
      judge;
  // The file-system scope: an absolute, normalised path.
  std::function<bool(const std::filesystem::path&)> fs_path_admitted;
  // The link-opening scope.
  std::function<bool(const std::string&)> url_admitted;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowOptions> windows;
  std::optional<WindowIcon> default_icon;
  AssetSource assets;
  CallGate gate;
  std::function<platform::Expected<std::filesystem::path>()> local_data_dir;
};

}  // namespace shell
