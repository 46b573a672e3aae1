#pragma once
// Unicode text helpers over UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Full, locale-independent Unicode lower-case mapping.
std::string to_lower(std::string_view text);
// Removes every Unicode white-space character from both ends.
std::string_view trim(std::string_view text);
// Byte offset of the first ill-formed UTF-8 sequence, or nothing when the text is well-formed.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

}  // namespace platform
