// The loopback harness: the application's whole assembly, served to a browser on 127.0.0.1.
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
