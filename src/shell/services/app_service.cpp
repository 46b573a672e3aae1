/*
 * Answers the page's questions about the application's identity, read from the application handle:
 * its name, its identifier, and its version, which "version" and "shell_version" both return.
 * Other operations are not supported.
 */
#include "shell/services/app_service.hpp"

namespace shell {
namespace {

class AppService : public Service {
 public:
  CallAnswer call(const std::string& operation, const nlohmann::json&, ServiceEnv& env) override {
    const auto identity = env.app.identity();
    if (operation == "name") return nlohmann::json(identity.product_name);
    if (operation == "version" || operation == "shell_version")
      return nlohmann::json(identity.version);
    if (operation == "identifier") return nlohmann::json(identity.identifier);
    return not_supported("plugin:app|" + operation);
  }
};

}  // namespace

std::shared_ptr<Service> make_app_service() { return std::make_shared<AppService>(); }

}  // namespace shell
