#pragma once
// The in-memory node of a script graph.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvik {

enum class NodeType { Code, Transform, Loop, Switch, While, Data };

struct CodeData {
  std::string code;
  bool operator==(const CodeData&) const = default;
};

struct TransformData {
  std::optional<std::string> from_type;
  std::optional<std::string> to_type;
  std::optional<nlohmann::json> mapping;
  std::optional<std::string> expression;
  bool operator==(const TransformData&) const = default;
};

struct LoopData {
  std::optional<std::string> collection;
  std::optional<nlohmann::json> body;  // the body node, serialized
  bool operator==(const LoopData&) const = default;
};

struct SwitchData {
  std::optional<std::string> condition;
  std::optional<nlohmann::json> cases;  // an object or an array
  bool operator==(const SwitchData&) const = default;
};

struct WhileData {
  std::optional<std::vector<std::string>> body;  // ids of the body nodes, in running order
  bool operator==(const WhileData&) const = default;
};

struct DataData {
  std::optional<nlohmann::json> value;  // its "tag" member names the packets
  bool operator==(const DataData&) const = default;
};

// Alternatives in NodeType order, so data.index() == static_cast<size_t>(node_type) when they
// agree.
using NodeData = std::variant<CodeData, TransformData, LoopData, SwitchData, WhileData, DataData>;

template <NodeType type, class Data>
constexpr bool data_at_type_index =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(type), NodeData>, Data>;
static_assert(data_at_type_index<NodeType::Code, CodeData> &&
                  data_at_type_index<NodeType::Transform, TransformData> &&
                  data_at_type_index<NodeType::Loop, LoopData> &&
                  data_at_type_index<NodeType::Switch, SwitchData> &&
                  data_at_type_index<NodeType::While, WhileData> &&
                  data_at_type_index<NodeType::Data, DataData>,
              "each NodeData alternative sits at its NodeType index");

struct Node {
  std::string id;
  NodeType node_type = NodeType::Code;
  std::string label;
  NodeData data;
  bool _start = false;
  std::optional<std::string> parent;
  bool operator==(const Node&) const = default;
};

// Every node kind once: its serialized variant name and its "type" in the graph file.
struct NodeKind {
  NodeType type;
  std::string_view variant_name;
  std::string_view file_name;
};

inline constexpr std::array<NodeKind, 6> kNodeKinds = {{
    {NodeType::Code, "Code", "code"},
    {NodeType::Transform, "Transform", "transform"},
    {NodeType::Loop, "Loop", "loop"},
    {NodeType::Switch, "Switch", "switch"},
    {NodeType::While, "While", "while"},
    {NodeType::Data, "Data", "data"},
}};

static_assert(kNodeKinds.size() == std::variant_size_v<NodeData>, "one entry per node kind");
static_assert(
    [] {
      for (std::size_t i = 0; i < kNodeKinds.size(); ++i)
        if (static_cast<std::size_t>(kNodeKinds[i].type) != i) return false;
      return true;
    }(),
    "the kinds table is in NodeType order");

// "Code", "Transform", "Loop", "Switch", "While", "Data".
std::string_view node_type_name(NodeType type);
// Exact, case-sensitive match of a variant name.
std::optional<NodeType> node_type_from_name(std::string_view name);
// Match of a graph file's lower-cased "type"; nothing for an unknown one.
std::optional<NodeType> node_type_from_file_name(std::string_view lower_name);
// "`Code`, `Transform`, …": the variants a serialized node may name.
const std::string& node_variant_list();

}  // namespace zorvik
