#include "zorvik/node_serial.hpp"

namespace zorvik {
// Placeholder until the serialized form is built.
nlohmann::json node_to_json(const Node&) { return nullptr; }
nlohmann::json nodes_to_json(const std::vector<Node>&) { return nlohmann::json::array(); }
platform::Expected<Node> node_from_json(const nlohmann::json&) {
  return platform::make_error("not built yet");
}
}  // namespace zorvik
