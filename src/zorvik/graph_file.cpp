#include "zorvik/graph_file.hpp"

namespace zorvik {
// Placeholder until the graph file reader is built.
platform::Expected<nlohmann::json> load_graph_file(const std::string&) {
  return platform::make_error("not built yet");
}
std::vector<Script> parse_scripts(const nlohmann::json&) { return {}; }
ParamMap build_param_map(const nlohmann::json&) { return {}; }
}  // namespace zorvik
