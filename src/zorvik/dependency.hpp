#pragma once
// The pip packages that the Code nodes of a project import.
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvik {

using DependencySet = std::set<std::string>;

DependencySet scan_dependencies(const nlohmann::json& document);
// The imports of one element of a script's "nodes", added to names.
void scan_node_dependencies(const nlohmann::json& node, DependencySet& names);
void install_missing_packages(const std::string& python, const DependencySet& names);

}  // namespace zorvik
