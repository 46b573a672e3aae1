/*
 * Table-driven tests for platform's UTF-8 helpers: full Unicode lower-casing, trimming of
 * White_Space, finding the first ill-formed byte, stepping one sequence at a time, and ASCII-only
 * lower-casing. Each suite is a value-parameterized gtest. Each case's name becomes the test-name
 * suffix and, through PrintTo, the printed parameter in place of raw bytes. to_lower and trim keep
 * ill-formed bytes unchanged, find_invalid_utf8 reports the offset where they start, and next_utf8
 * splits them into maximal subparts.
 */
#include "platform/unicode.hpp"

#include <unicode/uloc.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// name must be letters, digits and underscores only, because the name generators pass it to gtest
// as a test-name suffix.
struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Without this overload, gtest would print the case's raw input bytes when a test fails.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ToLower : public testing::TestWithParam<TextCase> {};

TEST_P(ToLower, MapsFullUnicodeLowerCase) {
  EXPECT_EQ(platform::to_lower(GetParam().input), GetParam().expected);
}

// The generator makes failures read as, for example, Cases/ToLower.final_sigma.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToLower,
    testing::Values(TextCase{"empty", "", ""}, TextCase{"ascii", "WhILE", "while"},
                    TextCase{"already_lower", "transform", "transform"},
                    TextCase{"latin1", "\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},
                    // Final sigma depends on context: the last letter becomes U+03C2.
                    TextCase{"final_sigma", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},
                    // Full mapping: U+0130 becomes "i" followed by U+0307, not a plain "i".
                    TextCase{"dotted_capital_i", "WH\xC4\xB0LE", "whi\xCC\x87le"},
                    // Fullwidth letters lower-case to fullwidth letters, never to ASCII.
                    TextCase{"fullwidth", "\xEF\xBC\xB7", "\xEF\xBD\x97"},
                    // U+212A KELVIN SIGN lower-cases to ASCII "k".
                    TextCase{"kelvin_sign", "\xE2\x84\xAA", "k"},
                    TextCase{"ill_formed_bytes_kept",
                             "A\xFF"
                             "B",
                             "a\xFF"
                             "b"},
                    TextCase{"white_space_kept", " WHILE ", " while "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToLowerLocale, IgnoresTheDefaultLocale) {
  // The default locale is copied into a std::string before setDefault replaces it, so it can be
  // restored afterwards.
  const std::string saved = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Turkish would map "I" to dotless U+0131.
  const std::string lower = platform::to_lower("WHILE");
  // The locale is restored before the check, so a mismatch does not leave Turkish as the default
  // for later tests.
  uloc_setDefault(saved.c_str(), &status);
  EXPECT_EQ(lower, "while");
}

class Trim : public testing::TestWithParam<TextCase> {};

TEST_P(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(platform::trim(GetParam().input), GetParam().expected);
}

// Only White_Space code points are stripped, and only at the two ends. An ill-formed byte stops
// trimming like any other non-space, so in the ill-formed case the blank between the two bytes
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trim,
    testing::Values(
        TextCase{"empty", "", ""}, TextCase{"only_blanks", " \t ", ""},
        TextCase{"ascii_controls", "\t\n\v\f\r a b \r\n", "a b"},
        TextCase{"inner_kept", "a  b", "a  b"},
        // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
        TextCase{"next_line_and_nbsp", "\xC2\x85\xC2\xA0x\xC2\xA0", "x"},
        TextCase{"ogham_and_spaces", "\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A", "x"},
        TextCase{"separators", "\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F", "x"},
        TextCase{"ideographic_space", "\xE3\x80\x80x\xE3\x80\x80", "x"},
        // Not White_Space: zero width space, byte-order mark, Mongolian vowel separator.
        TextCase{"zero_width_space_kept", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        TextCase{"bom_kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        TextCase{"mongolian_vowel_separator_kept", "x\xE1\xA0\x8E", "x\xE1\xA0\x8E"},
        TextCase{"ill_formed_bytes_kept", " \xFF \xC3 ", "\xFF \xC3"},
        TextCase{"multibyte_letter_at_end", " \xC3\xA9", "\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

// invalid_at is the byte offset where the first ill-formed sequence starts, and nullopt when the
// whole input is well-formed.
struct Utf8Case {
  const char* name;
  std::string input;
  std::optional<std::size_t> invalid_at;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class FindInvalidUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(FindInvalidUtf8, ReportsTheFirstIllFormedSequence) {
  EXPECT_EQ(platform::find_invalid_utf8(GetParam().input), GetParam().invalid_at);
}

// Noncharacters and NUL count as well-formed. Stray bytes, overlong forms, surrogates, values
// above U+10FFFF and a cut-off sequence do not. The reported offset is where the bad sequence
// starts: in "truncated_at_end" it is 1, the lead byte, not the end of the input.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindInvalidUtf8,
    testing::Values(Utf8Case{"empty", "", std::nullopt}, Utf8Case{"ascii", "{}", std::nullopt},
                    Utf8Case{"two_byte", "\xC3\xA9", std::nullopt},
                    Utf8Case{"four_byte", "\xF0\x9F\x98\x80", std::nullopt},
                    Utf8Case{"noncharacter_is_well_formed", "\xEF\xBF\xBF", std::nullopt},
                    Utf8Case{"nul_is_well_formed", std::string("a\0b", 3), std::nullopt},
                    Utf8Case{"stray_byte", "ab\xFF", 2}, Utf8Case{"lone_trail", "\x80", 0},
                    Utf8Case{"truncated_at_end", "a\xE2\x82", 1},
                    Utf8Case{"overlong", "\xC0\xAF", 0}, Utf8Case{"surrogate", "x\xED\xA0\x80", 1},
                    Utf8Case{"beyond_max", "\xF4\x90\x80\x80", 0},
                    Utf8Case{"latin1_text", "caf\xE9!", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// One next_utf8 result reduced to its size and code point, so that a whole walk can be compared
// with == against the expected list.
struct Step {
  std::size_t size;
  std::int32_t code_point;  // -1: ill-formed
  bool operator==(const Step&) const = default;
};

// Lets gtest print the expected and actual Step vectors when they differ.
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "{" << s.size << ", " << s.code_point << "}";
}

struct WalkCase {
  const char* name;
  std::string input;
  std::vector<Step> steps;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class NextUtf8 : public testing::TestWithParam<WalkCase> {};

// Each ill-formed step is one maximal subpart, the unit that one U+FFFD replaces.
TEST_P(NextUtf8, StepsBySequenceOrMaximalIllFormedSubpart) {
  const std::string& text = GetParam().input;
  std::vector<Step> steps;
  // The walk moves forward by each step's size. The ASSERT stops the test on a size of 0, which
  // would otherwise loop forever.
  for (std::size_t at = 0; at < text.size();) {
    const platform::Utf8Step step = platform::next_utf8(text, at);
    ASSERT_GE(step.size, 1u);
    // The code point of an invalid step is not compared; it is recorded as -1.
    steps.push_back({step.size, step.valid() ? step.code_point : -1});
    at += step.size;
  }
  EXPECT_EQ(steps, GetParam().steps);
}

// A valid prefix that is cut short is one subpart: three bytes of a four-byte sequence give size
// 3, then 'a' follows as its own step. When the second byte is already out of range for its lead,
// as in the overlong, surrogate and beyond_max cases, each byte becomes its own step of size 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextUtf8,
    testing::Values(WalkCase{"ascii_and_nul", std::string("a\0", 2), {{1, 'a'}, {1, 0}}},
                    WalkCase{"two_three_four_bytes",
                             "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                             {{2, 0xE9}, {3, 0x20AC}, {4, 0x1F600}}},
                    WalkCase{"truncated_prefix_is_one_subpart",
                             "\xF0\x9F\x98"
                             "a",
                             {{3, -1}, {1, 'a'}}},
                    WalkCase{"truncated_at_end", "\xE2\x82", {{2, -1}}},
                    WalkCase{"stray_trail_and_bad_leads",
                             "\x80\xC0\xC1\xF5\xFF",
                             {{1, -1}, {1, -1}, {1, -1}, {1, -1}, {1, -1}}},
                    WalkCase{"overlong_second_byte", "\xE0\x80\x80", {{1, -1}, {1, -1}, {1, -1}}},
                    WalkCase{"surrogate", "\xED\xA0\x80", {{1, -1}, {1, -1}, {1, -1}}},
                    WalkCase{
                        "beyond_max", "\xF4\x90\x80\x80", {{1, -1}, {1, -1}, {1, -1}, {1, -1}}},
                    WalkCase{"lead_then_ascii",
                             "\xC3"
                             "A",
                             {{1, -1}, {1, 'A'}}},
                    WalkCase{"last_valid_code_point", "\xF4\x8F\xBF\xBF", {{4, 0x10FFFF}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NextUtf8, ReadsOnlyTheSequenceAtTheOffset) {
  const std::string text =
      "abcdefgh\xE2\x82\xAC"
      "xyz";
  // Offset 8 is the lead byte right after the eight ASCII letters, so decoding must start there
  // and not at the start of the string.
  const platform::Utf8Step step = platform::next_utf8(text, 8);
  EXPECT_EQ(step.size, 3u);
  EXPECT_EQ(step.code_point, 0x20AC);
  // The last byte of the string is a one-byte sequence on its own.
  EXPECT_EQ(platform::next_utf8(text, text.size() - 1).code_point, 'z');
}

// Only 'A' to 'Z' change. '@' and '[' lie on either side of that range and must stay as they are.
TEST(AsciiLower, MapsOnlyAsciiCapitals) {
  // U+00C0 stays: its bytes are no ASCII letters.
  EXPECT_EQ(platform::ascii_lower("Linux \xC3\x80 AZ@[ az"), "linux \xC3\x80 az@[ az");
}

}  // namespace
