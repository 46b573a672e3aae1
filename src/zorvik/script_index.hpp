#pragma once
// A script's ids numbered once, when the script is read: node ids first, in node order, then the
// ids that only edges name. A run keeps its results and context entries by these numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik {

struct Node;
struct Script;

using IdNumber = std::uint32_t;
using NumberedEdge = std::pair<IdNumber, IdNumber>;
inline constexpr IdNumber kNoId = ~IdNumber{0};

struct ScriptIndex {
  std::vector<IdNumber> node_id;       // per node
  std::vector<IdNumber> label_id;      // per node: the id its label names, or kNoId
  std::vector<NumberedEdge> edge_id;   // per edge: source, target
  std::vector<std::uint32_t> id_node;  // per node id: the position of its first node
  std::vector<std::string> edge_only;  // the ids from node_ids on, which name no node
  std::vector<char> repeated;          // per id: more than one node has it
  IdNumber node_ids = 0;               // ids below this name a node
  // Open addressing: the id's number + 1 (0 when free) in the low half, the high half of its
  // hash in the high half, so that a probe reads a node's id only when the hashes agree.
  std::vector<std::uint64_t> buckets;

  IdNumber ids() const { return node_ids + static_cast<IdNumber>(edge_only.size()); }
  // Whether this numbering was made for a script of this shape.
  bool fits(const Script& script) const;
  // The number of an id of the script, if it has one.
  std::optional<IdNumber> find(const Script& script, std::string_view id) const;
  const std::string& text(const Script& script, IdNumber number) const;
  // The position of a node that is one of the script's own nodes (not a copy of one).
  static std::optional<std::size_t> position_of(const Script& script, const Node& node);
};

ScriptIndex number_script(const Script& script);

}  // namespace zorvik
