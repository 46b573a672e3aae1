/*
 * Supplies the built-in 16 x 16 window icon as its own copy of the included RGBA bytes. The
 * static_assert ties the table's length to width times height times four.
 */
#include "config/default_window_icon.hpp"

#include <cstdint>
#include <iterator>

namespace config {
namespace {

constexpr std::uint8_t icon_rgba[] = {
#include "config/default_window_icon_rgba.inc"
};
static_assert(sizeof(icon_rgba) == 16 * 16 * 4, "16 x 16 pixels of 4 bytes");

}  // namespace

shell::WindowIcon default_window_icon() {
  return shell::WindowIcon{
      .width = 16,
      .height = 16,
      .rgba = {std::begin(icon_rgba), std::end(icon_rgba)},
  };
}

}  // namespace config
