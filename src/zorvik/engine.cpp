#include "zorvik/engine.hpp"

namespace zorvik {
// Placeholder until the engine is built.
void set_state(RunState& state, std::uint8_t value) {
  {
    std::lock_guard lock(state.mutex);
    state.value = value;
  }
  state.changed.notify_all();
}
void stop_and_join(ZorvikEngine&) {}
void start_engine(const shell::AppHandle&, const std::string&, ZorvikEngine&) {}
void pause_engine(ZorvikEngine&, const shell::AppHandle&) {}
void continue_engine(ZorvikEngine&, const shell::AppHandle&) {}
void stop_engine(ZorvikEngine&, const shell::AppHandle&) {}
}  // namespace zorvik
