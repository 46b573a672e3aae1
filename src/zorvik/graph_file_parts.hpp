#pragma once
// The pieces of the project file reader that the reference readers use as well: the file's
// checked text, and the lenient reading of members, nodes and edges.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// The file's text, once it is known to be UTF-8 with nothing before the value but white space.
platform::Expected<std::string> read_graph_text(const std::string& path);
// A string member, or nothing when the value is no object or the member no string.
std::optional<std::string> text_member(const nlohmann::json& value, std::string_view name);
// An array member, or nothing when the value is no object or the member no array.
const nlohmann::json* array_member(const nlohmann::json& value, std::string_view name);
Node read_node(const nlohmann::json& element);
Edge read_edge(const nlohmann::json& element);

}  // namespace zorvik
