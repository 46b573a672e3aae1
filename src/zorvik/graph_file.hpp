#pragma once
// Reading a project file's "scripts" member.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// The whole file as one JSON value, or the file system's or the JSON reader's message.
platform::Expected<nlohmann::json> load_graph_file(const std::string& path);
// Lenient: never rejects a document.
std::vector<Script> parse_scripts(const nlohmann::json& document);
ParamMap build_param_map(const nlohmann::json& document);
// The JSON reader's message without its "[json.exception.parse_error.101] " identifier.
std::string reader_message(const nlohmann::json::exception& e);

}  // namespace zorvik
