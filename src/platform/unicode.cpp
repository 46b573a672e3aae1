/*
 * Lower-cases, trims and checks UTF-8 text. next_utf8 is the shared decoding step:
 * find_invalid_utf8, to_valid_utf8 and the front of trim all walk the text one step at a time with
 * it. The back of trim decodes backwards with U8_PREV instead. to_lower maps all-ASCII text itself
 * and hands anything else to ICU's case mapping.
 */
#include "platform/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// ICU takes 32-bit lengths: longer texts are mapped in pieces cut before a lead byte.
constexpr std::size_t kPiece = std::size_t{1} << 30;

bool is_trail_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Ill-formed steps carry a negative code point, so they never count as white space and trimming
// stops at them.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

std::string to_lower(std::string_view text) {
  // Plain ASCII, by far the usual case, maps byte by byte.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return ascii_lower(text);
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  while (!text.empty()) {
    // For a long text, a cut that lands on a trail byte moves back over at most three of them, so
    // no sequence is split between pieces. For text shorter than kPiece, piece is the whole size
    // and nothing moves.
    std::size_t piece = std::min(text.size(), kPiece);
    while (piece < text.size() && piece > kPiece - 4 && is_trail_byte(text[piece])) --piece;
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no Turkish or Lithuanian special cases, whatever the user's locale.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(piece)),
                              sink, nullptr, status);
    // When ICU fails, the piece is appended as it was rather than dropped.
    if (U_FAILURE(status)) out.append(text.substr(0, piece));
    text.remove_prefix(piece);
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = next_utf8(text, begin);
    if (!is_white_space(step.code_point)) break;
    begin += step.size;
  }
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t end = text.size();
  while (end > begin) {
    // Looks back at most four bytes, never past begin. U8_PREV decodes the last sequence before
    // end and moves offset to its start. For example, "a" followed by U+3000 (three bytes) gives
    // end 4 and base 0, then c is U+3000, offset 1 and end 1.
    const std::size_t base = end - std::min<std::size_t>(end - begin, 4);
    auto offset = static_cast<int32_t>(end - base);
    UChar32 c;
    U8_PREV(s + base, 0, offset, c);
    if (!is_white_space(c)) break;
    end = base + static_cast<std::size_t>(offset);
  }
  return text.substr(begin, end - begin);
}

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = next_utf8(text, i);
    // i is the start of the ill-formed step, not the byte inside it that broke the sequence.
    if (!step.valid()) return i;
    i += step.size;
  }
  return std::nullopt;
}

Utf8Step next_utf8(std::string_view text, std::size_t at) {
  // One sequence is at most four bytes, so ICU's 32-bit offsets never overflow.
  const auto window = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
  int32_t size = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()) + at, size, window, c);
  // size is at least 1 even for an ill-formed step, so every walk advances.
  return {static_cast<std::size_t>(size), c};
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = next_utf8(text, i);
    // An ill-formed step becomes one U+FFFD however many bytes it spans.
    if (step.valid())
      out.append(text.substr(i, step.size));
    else
      out.append("\xEF\xBF\xBD");
    i += step.size;
  }
  return out;
}

}  // namespace platform
