/*
 * Tests format_rfc3339 on UtcTime values built from a calendar day plus a time of day. The output
 * always has seconds and the +00:00 offset, plus a fraction of three, six or nine digits: the
 * fewest that hold the value exactly. The second test checks only that utc_now formats in that
 * same shape.
 */
#include "platform/utc_clock.hpp"

#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using platform::format_rfc3339;
using platform::UtcTime;

// Converts the day to a time point at midnight and adds the offset, so each case can be written as
// a date plus a duration.
UtcTime at(sys_days day, nanoseconds since_midnight) { return UtcTime{day} + since_midnight; }

struct Case {
  UtcTime time;
  std::string text;
};

TEST(UtcClock, FormatsWithTheFewestExactFractionDigits) {
  const sys_days may_first = year{2024} / May / 1;
  const auto noon = hours{12};
  // For example, 250 ms fits in three digits as ".250", 250001 µs needs six, and 1 ns needs nine
  // as ".000000001". A whole second has no fraction at all.
  const Case cases[] = {
      {at(may_first, noon), "2024-05-01T12:00:00+00:00"},
      {at(may_first, noon + milliseconds{250}), "2024-05-01T12:00:00.250+00:00"},
      {at(may_first, noon + milliseconds{1}), "2024-05-01T12:00:00.001+00:00"},
      {at(may_first, noon + microseconds{250001}), "2024-05-01T12:00:00.250001+00:00"},
      {at(may_first, noon + microseconds{7}), "2024-05-01T12:00:00.000007+00:00"},
      {at(may_first, noon + nanoseconds{250000001}), "2024-05-01T12:00:00.250000001+00:00"},
      {at(may_first, noon + nanoseconds{1}), "2024-05-01T12:00:00.000000001+00:00"},
      {at(may_first, hours{23} + minutes{59} + seconds{59} + nanoseconds{999999999}),
       "2024-05-01T23:59:59.999999999+00:00"},
      {at(year{1970} / January / 1, nanoseconds{0}), "1970-01-01T00:00:00+00:00"},
      {at(year{2024} / February / 29, hours{3} + minutes{4} + seconds{5}),
       "2024-02-29T03:04:05+00:00"},
      // Before the epoch the day still starts at midnight.
      {at(year{1969} / December / 31, hours{23} + minutes{59} + seconds{59} + milliseconds{500}),
       "1969-12-31T23:59:59.500+00:00"},
      {at(year{2262} / April / 11, hours{0}), "2262-04-11T00:00:00+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.time), c.text);
}

TEST(UtcClock, NowIsWrittenInTheSameForm) {
  // The pattern accepts no fraction, or exactly 3, 6 or 9 digits, since the current time may need
  // any of them.
  const std::string text = format_rfc3339(platform::utc_now());
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << text;
}

}  // namespace
