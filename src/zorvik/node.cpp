#include "zorvik/node.hpp"

#include <array>

namespace zorvik {

namespace {
constexpr std::array<std::string_view, 6> kNames = {"Code",   "Transform", "Loop",
                                                    "Switch", "While",     "Data"};
}

std::string_view node_type_name(NodeType type) { return kNames[static_cast<size_t>(type)]; }

std::optional<NodeType> node_type_from_name(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<NodeType>(i);
  return std::nullopt;
}

}  // namespace zorvik
