#include "zorvik/dependency.hpp"

namespace zorvik {
// Placeholder until the package scan is built.
DependencySet scan_dependencies(const nlohmann::json&) { return {}; }
void install_missing_packages(const std::string&, const DependencySet&) {}
}  // namespace zorvik
