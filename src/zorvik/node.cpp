/*
 * Maps node types to and from their names through the kNodeKinds table, and builds the backquoted
 * list of variant names once.
 */
#include "zorvik/node.hpp"

namespace zorvik {

std::string_view node_type_name(NodeType type) {
  // Indexes the table by enum value, which the static_asserts on kNodeKinds keep in order.
  return kNodeKinds[static_cast<size_t>(type)].variant_name;
}

std::optional<NodeType> node_type_from_name(std::string_view name) {
  for (const NodeKind& kind : kNodeKinds)
    if (kind.variant_name == name) return kind.type;
  return std::nullopt;
}

std::optional<NodeType> node_type_from_file_name(std::string_view lower_name) {
  for (const NodeKind& kind : kNodeKinds)
    if (kind.file_name == lower_name) return kind.type;
  return std::nullopt;
}

const std::string& node_variant_list() {
  static const std::string list = [] {
    std::string out;
    for (const NodeKind& kind : kNodeKinds) {
      if (!out.empty()) out += ", ";
      out += "`" + std::string(kind.variant_name) + "`";
    }
    return out;
  }();
  return list;
}

}  // namespace zorvik
