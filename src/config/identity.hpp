#pragma once
// The application's fixed identity, settled when the program is built.
#include <string_view>

#include "config/semantic_version.hpp"

namespace config {

inline constexpr std::string_view product_name = "Kelvo";
inline constexpr std::string_view version_text = "0.1.0";
// Names the directory that holds the users' projects: it must never change.
inline constexpr std::string_view app_identifier = "dev.kelvo.app";
inline constexpr bool has_tray_icon = false;

static_assert(parse_semantic_version(version_text).has_value(),
              "the version must be a semantic version");
inline constexpr SemanticVersion version = *parse_semantic_version(version_text);

namespace detail {
// Three lower-case labels joined by ".", usable verbatim as one directory name.
constexpr bool valid_app_identifier(std::string_view id) {
  int labels = 1;
  bool label_empty = true;
  for (char c : id) {
    if (c == '.') {
      if (label_empty) return false;
      ++labels;
      label_empty = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9' && !label_empty) ||
               (c == '-' && !label_empty)) {
      label_empty = false;
    } else {
      return false;
    }
  }
  return labels == 3 && !label_empty;
}
}  // namespace detail

static_assert(detail::valid_app_identifier(app_identifier),
              "the identifier must be three lower-case labels joined by '.'");

// The package name of the context's package information.
inline constexpr std::string_view package_name = "kelvo";

}  // namespace config
