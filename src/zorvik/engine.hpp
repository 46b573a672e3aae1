/*
 * Start first stops and joins any earlier run; pause and continue only store the shared state and
 * wake every waiter, and stop also ends Code-node children.
 */
#pragma once
// The bodies of the four page commands.
#include <string>

#include "shell/app_handle.hpp"
#include "zorvik/engine_state.hpp"

namespace zorvik {

void set_state(RunState& state, RunStateValue value);
// Ends the children before joining, so a child that never exits cannot block it; it sends no event
// itself.
void stop_and_join(ZorvikEngine& engine);

void start_engine(ZorvikEngine& engine, const shell::AppHandle& app, const std::string& project);
void pause_engine(ZorvikEngine& engine, const shell::AppHandle& app);
void continue_engine(ZorvikEngine& engine, const shell::AppHandle& app);
void stop_engine(ZorvikEngine& engine, const shell::AppHandle& app);

}  // namespace zorvik
