// The loopback harness over the product's assembly with the real interface embedded.
#include "app/build_app_context.hpp"
#include "app/run.hpp"
#include "app/startup.hpp"
#include "shell/backends/loopback_harness.hpp"

int main() {
  app::start(app::assemble(), app::build_app_context,
             [](std::shared_ptr<shell::Application> app) -> platform::Expected<int> {
               return shell::backends::run_loopback_harness(std::move(app));
             });
}
