#pragma once
// Unicode text helpers over UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Full, locale-independent Unicode lower-case mapping.
std::string to_lower(std::string_view text);
// Only "A" to "Z" lower-cased; every other byte kept.
std::string ascii_lower(std::string_view text);
// Removes every Unicode white-space character from both ends.
std::string_view trim(std::string_view text);
// Byte offset of the first ill-formed UTF-8 sequence, or nothing when the text is well-formed.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

// One step of a walk over UTF-8: a well-formed sequence and the code point it encodes, or a
// maximal ill-formed subpart (what one U+FFFD replaces) and a negative code point.
struct Utf8Step {
  std::size_t size = 0;  // at least 1
  std::int32_t code_point = -1;
  bool valid() const { return code_point >= 0; }
};
// The step that starts at text[at]; at must be inside the text.
Utf8Step next_utf8(std::string_view text, std::size_t at);
// The text with each maximal ill-formed subpart replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace platform
