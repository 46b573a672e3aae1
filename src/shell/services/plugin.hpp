#pragma once
// A plugin: a named service and, optionally, a script it adds to every page.
#include <memory>
#include <string>

#include "shell/services/service.hpp"

namespace shell {

struct Plugin {
  std::string name;  // the <service> of "plugin:<service>|<operation>"
  std::shared_ptr<Service> service;
  std::string page_script;
};

}  // namespace shell
