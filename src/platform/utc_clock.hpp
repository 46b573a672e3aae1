#pragma once
// The UTC clock, with RFC 3339 text.
#include <chrono>
#include <string>

namespace platform {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

UtcTime utc_now();
// YYYY-MM-DDTHH:MM:SS, then a point and 3, 6 or 9 fraction digits (the fewest that show the
// sub-second part exactly; none when it is zero), then "+00:00".
std::string format_rfc3339(UtcTime time);

}  // namespace platform
