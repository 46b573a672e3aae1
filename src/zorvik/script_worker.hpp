#pragma once
// Running one script of a run: the script thread body and run_script.
#include <memory>
#include <string>
#include <unordered_map>

#include "shell/app_handle.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/node_result.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// Node id -> the latest result for that id. Hashed: a script can have very many nodes.
using NodeResults = std::unordered_map<std::string, NodeResult>;

inline constexpr const char* kNoStartNode = "No starting node found in script";

// Runs the part of the script reachable from its start nodes, in topological order, checking
// the run state before every node. Returns what it gathered, also when a stop cut it short.
NodeResults run_script(const Script& script, const ParamMap& params, const shell::AppHandle& app,
                       RunState& run_state);

// The body of a script thread: orders the whole script, runs it and writes its report to
// standard output. Never throws; a failure inside ends the thread without a report.
void run_script_thread(Script script, ParamMap params, shell::AppHandle app,
                       std::shared_ptr<RunState> run_state);

}  // namespace zorvik
