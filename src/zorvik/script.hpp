#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zorvik/node.hpp"
#include "zorvik/script_index.hpp"

namespace zorvik {

struct Edge {
  std::string source;
  std::string target;
  bool operator==(const Edge&) const = default;
};

struct Script {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  // The ids numbered when the script was read; whoever changes the nodes or edges drops it.
  std::shared_ptr<const ScriptIndex> index{};
  // Its "title" in the file, "" when it has none: how the page names it.
  std::string title{};
};

// The script's own numbering, or one made into local when it has none that fits.
const ScriptIndex& index_of(const Script& script, std::optional<ScriptIndex>& local);

// Target node id -> parameter name -> source node id, over every script of a project.
using ParamMap = std::map<std::string, std::map<std::string, std::string>>;

}  // namespace zorvik
