#pragma once
// platform::TempDir for tests: made on construction, so a fixture can hold one as a member; a
// directory that cannot be made throws and fails the test.
#include <stdexcept>
#include <utility>
#include <variant>

#include "platform/temp_dir.hpp"

namespace testing_support {

class TempDir : public platform::TempDir {
 public:
  TempDir() : platform::TempDir(create()) {}

 private:
  static platform::TempDir create() {
    auto created = platform::TempDir::create();
    if (!created) throw std::runtime_error("cannot make a temporary directory: " + created.error());
    return std::move(created).value();
  }
};

}  // namespace testing_support
