// The loopback harness over the product's assembly with the real interface embedded.
#include "app/run.hpp"
#include "shell/backends/loopback_harness.hpp"

int main() {
  const auto harness = shell::backends::loopback_harness();
  app::run(*harness);
}
