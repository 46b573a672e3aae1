#pragma once
// Log lines on standard output and standard error. Each line is written whole, whatever other
// threads write at the same time.
#include <string_view>

namespace zorvik {

// Writes the line and a line feed to standard output in one write, then flushes.
void log_out(std::string_view line);
// Writes the line and a line feed to standard error in one write, then flushes.
void log_err(std::string_view line);

}  // namespace zorvik
