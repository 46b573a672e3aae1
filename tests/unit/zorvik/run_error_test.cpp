/*
 * Tests error_summary, which turns an error message into a short line for users. It takes the
 * first line of plain text, reads a trailing JSON error document, and cuts long results between
 * UTF-8 characters.
 */
#include "zorvik/run_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvik {
namespace {

TEST(RunError, SummaryIsTheFirstLineOfWhatTheUserWrote) {
  struct Case {
    const char* name;
    std::string error;
    std::string summary;
  };
  // A JSON error document with "error" and "traceback" members. Its summary is the error text.
  const std::string doc =
      R"({"error":"division by zero","traceback":"Traceback (most recent call last):\n  )"
      R"(File \"x\", line 2\nZeroDivisionError: division by zero\n"})";
  for (const Case& c : {
           Case{"plain", "No output file produced", "No output file produced"},
           Case{"lines", "first line\nsecond\r\nthird", "first line"},
           Case{"code error document", doc, "division by zero"},
           Case{"message of several lines", R"({"error":"bad\nvalue","traceback":"T"})", "bad"},
           Case{"bare raise, named by its traceback",
                R"({"error":"","traceback":"Traceback\n  File \"x\"\nKeyError\n"})", "KeyError"},
           Case{"inside a While's error",
                "Error in while body node at index 0 (ID 'r'): Error in while body node at index 1 "
                "(ID 's'): " +
                    doc,
                "Error in while body node at index 0 (ID 'r'): Error in while body node at index 1 "
                "(ID 's'): division by zero"},
           Case{"an error member that is no text", R"({"error":null,"value":3})",
                R"({"error":null,"value":3})"},
           Case{"braces that are no document", "Failed to parse output: {oops\nmore",
                "Failed to parse output: {oops"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_summary(c.error), c.summary);
  }
}

TEST(RunError, LongSummaryIsCutBetweenCharacters) {
  std::string long_text;
  while (long_text.size() < 1000) long_text += "\xC3\xA9";  // é, two bytes each
  // The leading "a" puts every character boundary at an odd offset, so a cut by bytes alone would
  // split a character.
  const std::string cut = error_summary("a" + long_text);
  // At most 300 bytes of text plus the three-byte ellipsis U+2026.
  EXPECT_LE(cut.size(), 300u + 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
  // "a" then whole characters: an odd number of bytes before the ellipsis.
  EXPECT_EQ((cut.size() - 3) % 2, 1u) << cut;
}

}  // namespace
}  // namespace zorvik
