#include "zorvik/python_provisioning.hpp"

namespace zorvik {
// Placeholder until provisioning is built.
std::optional<std::string> resolve_python() { return "python3"; }
bool is_existing_file(const std::filesystem::path&) { return false; }
}  // namespace zorvik
