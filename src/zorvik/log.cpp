#include "zorvik/log.hpp"

#include <cstdio>
#include <string>

namespace zorvik {

namespace {

void write_line(std::FILE* stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  // The stream lock keeps the line whole against every other stdio writer in the process.
  flockfile(stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  funlockfile(stream);
}

}  // namespace

void log_out(std::string_view line) { write_line(stdout, line); }
void log_err(std::string_view line) { write_line(stderr, line); }

}  // namespace zorvik
