#pragma once
// The reference readers of a project file: the whole document parsed into one JSON value, then
// read. The engine reads files with read_project_graph, which must give what these give; only
// its tests and benchmarks use them, as the oracle.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "zorvik/dependency.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// The whole file as one JSON value, or the file system's or the JSON reader's message.
platform::Expected<nlohmann::json> load_graph_file(const std::string& path);
// Lenient: never rejects a document.
std::vector<Script> parse_scripts(const nlohmann::json& document);
ParamMap build_param_map(const nlohmann::json& document);

}  // namespace zorvik
