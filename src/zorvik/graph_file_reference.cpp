/*
 * Reads a whole project file into one JSON value and derives the scripts and the parameter map
 * from it. Each reader walks the "scripts" array on its own, so either can run on a document
 * without the other. A member that is missing or of the wrong type is skipped or left empty, never
 * rejected.
 */
#include "zorvik/graph_file_reference.hpp"

#include <memory>
#include <utility>

#include "zorvik/graph_file.hpp"
#include "zorvik/graph_file_parts.hpp"
#include "zorvik/json_text.hpp"

namespace zorvik {

using nlohmann::json;

platform::Expected<json> load_graph_file(const std::string& path) {
  KELVO_TRY(text, read_graph_text(path));
  // Strict: one value, white space around it, nothing after it.
  return parse_json(text);
}

std::vector<Script> parse_scripts(const json& document) {
  std::vector<Script> scripts;
  const json* elements = array_member(document, "scripts");
  if (!elements) return scripts;
  scripts.reserve(elements->size());
  for (const auto& element : *elements) {
    Script script;
    script.title = text_member(element, "title").value_or("");
    if (const json* nodes = array_member(element, "nodes")) {
      script.nodes.reserve(nodes->size());
      for (const auto& node : *nodes) script.nodes.push_back(read_node(node));
    }
    if (const json* edges = array_member(element, "edges")) {
      script.edges.reserve(edges->size());
      for (const auto& edge : *edges) script.edges.push_back(read_edge(edge));
    }
    // The index is numbered from the finished script, so it has to come after its nodes and edges
    // are filled in.
    script.index = std::make_shared<const ScriptIndex>(number_script(script));
    scripts.push_back(std::move(script));
  }
  return scripts;
}

ParamMap build_param_map(const json& document) {
  ParamMap map;
  const json* scripts = array_member(document, "scripts");
  if (!scripts) return map;
  for (const auto& script : *scripts) {
    const json* edges = array_member(script, "edges");
    if (!edges) continue;
    for (const auto& edge : *edges) {
      auto source = text_member(edge, "source");
      auto target = text_member(edge, "target");
      if (!source || !target) continue;
      // Example: {"source":"a","target":"b"} with no "param" gives map["b"]["input"] = "a"; a
      // later edge with the same target and param, in any script, overwrites it.
      const std::string param = text_member(edge, "param").value_or("input");
      map[*target][param] = std::move(*source);
    }
  }
  return map;
}

}  // namespace zorvik
