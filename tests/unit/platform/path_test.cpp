#include "platform/path.hpp"

#include <gtest/gtest.h>

namespace {

TEST(JoinPath, AddsOneSeparatorOnlyWhereNoneIs) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"/tmp/run", "node_a.py", "/tmp/run/node_a.py"},
      {"/tmp/run/", "node_a.py", "/tmp/run/node_a.py"},
      {"/", "python3", "/python3"},
      {"", ".zorvik_miniforge", ".zorvik_miniforge"},
      {".", "bin", "./bin"},
      // Only the separator between the two is judged: the name is kept as it is.
      {"/home", "/x", "/home//x"},
      {"/home//", "x", "/home//x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::join_path(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

}  // namespace
