/*
 * Checks the fixed configuration: the product identity, the main window's settings, the
 * semantic-version parser, the built-in window icon, and that each listed bundle icon exists under
 * the source tree with the header and pixel size its name implies. source_root is found by
 * climbing two levels from the fixtures directory given at build time, and expected_pixels derives
 * a PNG's size from its file name.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/default_window_icon.hpp"
#include "config/identity.hpp"

namespace {

namespace fs = std::filesystem;
// Two parent_path calls from KELVO_FIXTURES_DIR reach the tree that the bundle icon paths are
// relative to.
const fs::path source_root = fs::path(KELVO_FIXTURES_DIR).parent_path().parent_path();

TEST(AppConfig, IdentityIsFixed) {
  const auto config = config::app_config();
  EXPECT_EQ(config.product_name, "Kelvo");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "dev.kelvo.app");
  EXPECT_FALSE(config.tray_icon);
  // The pre-release and build parts are empty strings for a plain version.
  EXPECT_EQ(config::version, (config::SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(config::package_name, "kelvo");
}

TEST(AppConfig, OneWindowMainAsTheShellOpensIt) {
  const auto config = config::app_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  // 36 bytes of UTF-8: U+2726 as E2 9C A6 with one blank on each side.
  EXPECT_EQ(window.title, "Kelvo \xE2\x9C\xA6 Automated Hardware Testing");
  EXPECT_EQ(window.title.size(), 36u);
  EXPECT_EQ(window.width, 1080.0);
  EXPECT_EQ(window.height, 720.0);
  // Position, centering and size limits are all left unset.
  EXPECT_FALSE(window.x || window.y || window.center);
  EXPECT_FALSE(window.min_width || window.min_height || window.max_width || window.max_height);
  EXPECT_TRUE(window.create && window.resizable && window.maximizable && window.minimizable &&
              window.closable && window.focus && window.visible && window.decorations);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent ||
               window.always_on_top || window.always_on_bottom ||
               window.visible_on_all_workspaces || window.skip_taskbar || window.incognito);
  EXPECT_TRUE(window.drag_drop_enabled);
  EXPECT_FALSE(window.zoom_hotkeys_enabled);
  EXPECT_TRUE(window.javascript_enabled);
  EXPECT_FALSE(window.content_security_policy.has_value());
  EXPECT_TRUE(window.extra_headers.empty());
  EXPECT_FALSE(window.inject_global_api);
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
  using config::parse_semantic_version;
  // The parser is usable at compile time, and the pre-release part stops at the plus that begins
  // build metadata.
  static_assert(parse_semantic_version("1.2.3-rc.1+build.5")->pre_release == "rc.1");
  struct Case {
    const char* text;
    bool valid;
  };
  // Rejected forms cover a missing or extra part, leading zeros in a number or a numeric
  // pre-release part, a prefix, an empty part after a marker or between dots, a non-digit, the
  // empty string and a major part one past the 64-bit unsigned maximum.
  const Case cases[] = {
      {"0.1.0", true},          {"10.20.30", true},    {"1.0.0-alpha.1", true},
      {"1.0.0+20130313", true}, {"1.0.0-0.3.7", true}, {"1.0.0-x-y-z.--", true},
      {"0.1", false},           {"0.1.0.0", false},    {"01.1.0", false},
      {"0.01.0", false},        {"v0.1.0", false},     {"0.1.0-", false},
      {"0.1.0+", false},        {"0.1.0-01", false},   {"0.1.0-a..b", false},
      {"0.1.x", false},         {"", false},           {"18446744073709551616.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_semantic_version(c.text).has_value(), c.valid) << c.text;
  }
}

TEST(DefaultWindowIcon, IsTheIconAtSixteenPixelsInRgba) {
  const auto icon = config::default_window_icon();
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  // Pixels are stored row by row, four bytes each with alpha last, so 16 by 16 gives 1024 bytes
  // and pixel (8, 8) has its alpha at (8*16+8)*4+3 = 547.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 16 + x) * 4 + 3]; };
  // Rounded corners are transparent, the middle of the tile is opaque.
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(15, 15), 0);
  EXPECT_EQ(alpha(8, 8), 255);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes at an offset as an unsigned big-endian number, the byte order of the PNG and
// icns headers read below.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// "icons/ios/AppIcon-20@3x.png" is 60 pixels, "AppIcon~ios-marketing.png" 1024.
std::uint32_t expected_pixels(const std::string& name) {
  if (name.find("ios-marketing") != std::string::npos) return 1024;
  double points = 60;  // the plain "AppIcon@2x" family is the 60-point iPhone icon
  if (name.find("~ipad") != std::string::npos && name.find('-') == std::string::npos) points = 76;
  // A dash introduces the point size: for AppIcon-20@3x, stod reads 20 from "20@3x" and stops at
  // the @, the digit after @ gives scale 3, and the result is 60; without a dash, a ~ipad name is
  // 76 points and any other name 60.
  if (auto dash = name.find('-'); dash != std::string::npos)
    points = std::stod(name.substr(dash + 1));
  double scale = 1;
  if (auto at = name.find('@'); at != std::string::npos) scale = name[at + 1] - '0';
  // Adding 0.5 before the cast rounds to the nearest whole pixel rather than truncating.
  return static_cast<std::uint32_t>(points * scale + 0.5);
}

TEST(BundleIcons, EveryListedFileExistsInItsFormatAndSize) {
  const auto icons = config::bundle_icons();
  ASSERT_EQ(icons.size(), 24u);
  EXPECT_EQ(icons.front(), "icons/macos/AppIcon.icns");
  EXPECT_EQ(icons.back(), "icons/windows/AppIcon.ico");
  for (auto relative : icons) {
    const auto bytes = read_bytes(source_root / relative);
    ASSERT_GT(bytes.size(), 24u) << relative;
    std::string name(relative);
    if (name.ends_with(".png")) {
      ASSERT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << relative;
      // Width and height sit at offsets 16 and 20, after the 8-byte signature and the first
      // chunk's 4-byte length and 4-byte type.
      auto width = big_endian(bytes, 16);
      auto height = big_endian(bytes, 20);
      EXPECT_EQ(width, height) << relative;
      auto expected =
          name.starts_with("icons/web/") ? 512u : expected_pixels(fs::path(name).stem());
      EXPECT_EQ(width, expected) << relative;
    } else if (name.ends_with(".icns")) {
      EXPECT_EQ(bytes.substr(0, 4), "icns") << relative;
      // An icns file stores its total length at offset 4, so that field must equal the number of
      // bytes read.
      EXPECT_EQ(big_endian(bytes, 4), bytes.size()) << relative;
    } else {
      // Any file that is neither PNG nor icns is checked only by its first four bytes.
      EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4)) << relative;
    }
  }
}

}  // namespace
