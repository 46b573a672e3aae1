#pragma once
// Log lines on the process's standard streams. Each line goes out in one write, so lines from
// concurrent threads never interleave inside a line.
#include <string_view>

namespace platform {

// Writes the line and a newline to standard output.
void log_out(std::string_view line);
// Writes the line and a newline to standard error.
void log_err(std::string_view line);
// Writes lines that each end with a newline to standard output, all in one write.
void log_out_lines(std::string_view lines);

}  // namespace platform
