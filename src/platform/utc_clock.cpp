/*
 * Reads the system clock at nanosecond precision and formats a time as RFC 3339 text in UTC. The
 * time is split into its calendar day and the time since midnight.
 */
#include "platform/utc_clock.hpp"

#include <cstdio>

namespace platform {

UtcTime utc_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string format_rfc3339(UtcTime time) {
  using namespace std::chrono;
  // floor, not truncation, keeps time - day non-negative before 1970. For example,
  // 1969-12-31T23:00 gives that day and 23 hours.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<nanoseconds>(time - day)};
  const auto nanos = clock.subseconds().count();

  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d",
                        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                        static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                        static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
  std::string text(buffer, static_cast<size_t>(n));
  if (nanos != 0) {
    // For example, 120000000 ns gives ".120", and 123400000 ns gives ".123400".
    if (nanos % 1'000'000 == 0)
      n = std::snprintf(buffer, sizeof buffer, ".%03lld",
                        static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1'000 == 0)
      n = std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(nanos / 1'000));
    else
      n = std::snprintf(buffer, sizeof buffer, ".%09lld", static_cast<long long>(nanos));
    text.append(buffer, static_cast<size_t>(n));
  }
  text += "+00:00";
  return text;
}

}  // namespace platform
