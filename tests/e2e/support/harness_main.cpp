// The loopback harness: the application's whole assembly, served to a browser on 127.0.0.1. Each
// suite links it with the web assets it serves.
#include "app/run.hpp"
#include "shell/backends/loopback_harness.hpp"

int main() {
  const auto harness = shell::backends::loopback_harness();
  app::run(*harness);
}
