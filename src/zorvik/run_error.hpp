#pragma once
// The "run_error" event: how the page learns that a run could not start, that a script could
// not run, or that a node failed. Sent beside the log lines, which stay as they are.
//
// Payloads, all objects:
//   {"kind": "start", "error": <reason>}
//   {"kind": "script", "script": <title>, "error": <first line>}
//   {"kind": "node", "script": <title>, "node": <label>, "node_id": <id>, "error": <first line>}
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "zorvik/node.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

inline constexpr const char* kRunErrorEvent = "run_error";

// What a toast can show of an error: its first line, at most a few hundred bytes. The error
// document of a Code node (an object with "error") is shown by its "error" text, also where a
// While names it after its own prefix.
std::string error_summary(std::string_view error);

void send_start_error(const shell::AppHandle& app, const std::string& reason);
void send_script_error(const shell::AppHandle& app, const Script& script, std::string_view error);
void send_node_error(const shell::AppHandle& app, const Script& script, const Node& node,
                     std::string_view error);

}  // namespace zorvik
