#pragma once
// Reading a project file's "scripts" member.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "zorvik/dependency.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// What a run takes from a project file: its scripts, its parameter map and the packages its
// code imports.
struct ProjectGraph {
  std::vector<Script> scripts;
  ParamMap params;
  DependencySet dependencies;
};

// The same as parse_scripts, build_param_map and scan_dependencies over load_graph_file, with the
// same errors, but without holding the whole document: each node and edge object is read into
// its record as soon as it has been parsed, and dropped.
platform::Expected<ProjectGraph> read_project_graph(const std::string& path);

}  // namespace zorvik
