/*
 * Parses version text at compile time into numeric major, minor and patch, plus pre-release and
 * build views into the same text. parse_semantic_version cuts off the build after the first '+',
 * then the pre-release after the first '-', and splits the rest on its first two dots. The detail
 * helpers check identifiers and numbers, and any malformed part gives an empty optional.
 */
#pragma once
// Semantic versions (major.minor.patch[-pre-release][+build]), parsed at compile time.
#include <cstdint>
#include <optional>
#include <string_view>

namespace config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre_release;
  std::string_view build;

  friend constexpr bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

namespace detail {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits, no leading zero, no overflow.
constexpr std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks for overflow before multiplying: 18446744073709551615 parses, but
    // 18446744073709551616 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated non-empty identifiers; numeric ones of a pre-release take no leading zero.
constexpr bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    auto part =
        text.substr(start, dot == std::string_view::npos ? text.size() - start : dot - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      if (!is_digit(c)) numeric = false;
    }
    // The leading-zero rule applies only to pre-release identifiers, so "01" fails there but is
    // accepted in build metadata.
    if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace detail

constexpr std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build is removed first, so "1.0.0-rc+b-1" gives build "b-1", pre-release "rc" and core
  // "1.0.0"; the dash inside the build is never taken for a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!detail::valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = text.substr(dash + 1);
    if (!detail::valid_identifiers(version.pre_release, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = detail::parse_number(text.substr(0, first));
  auto minor = detail::parse_number(text.substr(first + 1, second - first - 1));
  auto patch = detail::parse_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace config
