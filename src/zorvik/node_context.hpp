#pragma once
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvik {

// One script run's values: "__nodes", each node's last output under its id, "item", "index", "input".
using NodeContext = std::map<std::string, nlohmann::json>;

struct HandlerResult {
  std::optional<std::string> error;
  std::optional<nlohmann::json> output;
};

}  // namespace zorvik
