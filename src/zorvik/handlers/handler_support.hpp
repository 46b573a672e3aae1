#pragma once
// What the node handlers share: the failed result, and finding one node of the run's node list.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "zorvik/node_context.hpp"
#include "zorvik/node_result.hpp"

namespace zorvik {

inline HandlerResult fail(std::string error) { return {std::move(error), std::nullopt}; }

// The element of "__nodes" whose "id" is id; null when there is none, or no "__nodes" array. The
// run's own node list is looked up by id and only that node serialized, into *serialized.
const nlohmann::json* find_listed_node(const NodeContext& context, const std::string& id,
                                       nlohmann::json* serialized);

}  // namespace zorvik
