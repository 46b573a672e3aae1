// Plays the program in tests of how children are started: starts its arguments as one child
// (under the reaper beside this executable, wherever it has been copied), waits for it, and
// prints "exited <code>", or "error: <text>" when the child could not be started.
#include <cstdio>
#include <variant>

#include "platform/child_process.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  platform::ChildSpec spec;
  spec.program = argv[1];
  for (int i = 2; i < argc; ++i) spec.args.emplace_back(argv[i]);
  spec.output = platform::OutputMode::Inherit;
  auto ran = platform::run_child(spec);
  if (!ran) {
    std::printf("error: %s\n", ran.error().c_str());
    return 1;
  }
  const auto* exited = std::get_if<platform::Exited>(&ran->status);
  std::printf("exited %d\n", exited ? exited->code : -1);
  return 0;
}
