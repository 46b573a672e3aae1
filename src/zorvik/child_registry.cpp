#include "zorvik/child_registry.hpp"

namespace zorvik {
// Placeholder until child processes are built.
bool ChildRegistry::add(pid_t) { return true; }
void ChildRegistry::remove(pid_t) {}
void ChildRegistry::terminate_all() {}
void ChildRegistry::reopen() {}
bool ChildRegistry::stopping() const { return false; }
}  // namespace zorvik
