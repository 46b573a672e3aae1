#pragma once
// The serialized JSON form of a node: "node_type", "_start" and "data" wrapped in the variant's
// name.
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "zorvik/node.hpp"

namespace zorvik {

nlohmann::json node_to_json(const Node& node);
nlohmann::json nodes_to_json(const std::vector<Node>& nodes);
// Reads an object or a six-element array; the error texts are the reader's own.
platform::Expected<Node> node_from_json(const nlohmann::json& value);

}  // namespace zorvik
