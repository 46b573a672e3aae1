#pragma once
#include <map>
#include <string>
#include <vector>

#include "zorvik/node.hpp"

namespace zorvik {

struct Edge {
  std::string source;
  std::string target;
  bool operator==(const Edge&) const = default;
};

struct Script {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
};

// Target node id -> parameter name -> source node id, over every script of a project.
using ParamMap = std::map<std::string, std::map<std::string, std::string>>;

}  // namespace zorvik
