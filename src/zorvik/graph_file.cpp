#include "zorvik/graph_file.hpp"

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file.hpp"
#include "platform/unicode.hpp"
#include "zorvik/graph_file_parts.hpp"
#include "zorvik/json_text.hpp"

namespace zorvik {

using nlohmann::json;

// ---- Loading ----

// The file's text, once it is known to be UTF-8 with nothing before the value but white space.
platform::Expected<std::string> read_graph_text(const std::string& path) {
  std::string text;
  // Only a regular file is read: a FIFO or a device would hold the start without end.
  if (const auto error = platform::read_regular_file(path, text))
    return platform::make_error(error.message());
  if (const auto at = platform::find_invalid_utf8(text))
    return platform::make_error(
        "file does not contain valid UTF-8 (invalid byte sequence at offset " +
        std::to_string(*at) + ")");
  // The reader would skip a byte-order mark, but it is not white space around the value.
  if (text.starts_with("\xEF\xBB\xBF"))
    return platform::make_error(
        "syntax error while parsing value - invalid literal; last read: '<U+FEFF>'");
  return text;
}

// ---- The lenient "scripts" reader ----

namespace {

// A member of an object, or nothing when the value is no object or lacks the member.
const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> text_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

namespace {

// Present whenever the member exists, a null included.
std::optional<json> value_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (m) return *m;
  return std::nullopt;
}

}  // namespace

const json* array_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  return m && m->is_array() ? m : nullptr;
}

namespace {

NodeType kind_from_type(const json& node) {
  const auto type = text_member(node, "type");
  if (!type) return NodeType::Code;
  // An unknown type runs as Code.
  return node_type_from_file_name(platform::to_lower(*type)).value_or(NodeType::Code);
}

NodeData read_data(NodeType kind, const json& node) {
  static const json kNoData;
  const json* data_ptr = member(node, "data");
  const json& data = data_ptr ? *data_ptr : kNoData;
  switch (kind) {
    case NodeType::Code:
      return CodeData{text_member(data, "code").value_or("")};
    case NodeType::Transform:
      return TransformData{text_member(data, "from_type"), text_member(data, "to_type"),
                           value_member(data, "mapping"), text_member(data, "expression")};
    case NodeType::Loop:
      return LoopData{text_member(data, "collection"), value_member(data, "body")};
    case NodeType::Switch:
      return SwitchData{text_member(data, "condition"), value_member(data, "cases")};
    case NodeType::While: {
      WhileData d;
      if (const json* body = array_member(data, "body")) {
        d.body.emplace();
        for (const auto& element : *body)
          if (element.is_string()) d.body->push_back(element.get<std::string>());
      }
      return d;
    }
    case NodeType::Data:
      return DataData{data_ptr ? std::optional<json>(*data_ptr) : std::nullopt};
  }
  return CodeData{};
}

}  // namespace

Node read_node(const json& element) {
  Node node;
  node.id = text_member(element, "id").value_or("");
  node.node_type = kind_from_type(element);
  static const json kNoData;
  const json* data = member(element, "data");
  node.label = text_member(data ? *data : kNoData, "label").value_or("");
  const json* start = member(data ? *data : kNoData, "start");
  node._start = start && start->is_boolean() && start->get<bool>();
  node.parent = text_member(element, "parent");
  node.data = read_data(node.node_type, element);
  return node;
}

Edge read_edge(const json& element) {
  return Edge{text_member(element, "source").value_or(""),
              text_member(element, "target").value_or("")};
}

// ---- Reading a project without its whole document ----

namespace {

// One element of "scripts" while it is read.
struct PendingScript {
  Script script;
  DependencySet dependencies;
  std::vector<std::pair<std::size_t, std::string>> params;  // edge index, parameter name
};

// Parser events of a whole project file. Only the containers on the way to the node and edge
// objects are followed; each node or edge object is built on its own, read and dropped. A member
// that occurs again replaces what its first occurrence gave, as in a parsed document.
class ProjectReader {
 public:
  using string_t = json::string_t;

  bool null() {
    return scalar([] { return json(nullptr); });
  }
  bool boolean(bool b) {
    return scalar([b] { return json(b); });
  }
  bool number_integer(json::number_integer_t n) {
    return scalar([n] { return json(n); });
  }
  bool number_unsigned(json::number_unsigned_t n) {
    return scalar([n] { return json(n); });
  }
  bool number_float(json::number_float_t x, const string_t&) {
    return scalar([x] { return json(x); });
  }
  bool string(string_t& s) {
    return scalar([&s] { return json(std::move(s)); });
  }
  bool binary(json::binary_t& b) {
    return scalar([&b] { return json(std::move(b)); });
  }
  bool start_object(std::size_t) { return start(json::object()); }
  bool start_array(std::size_t) { return start(json::array()); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool key(string_t& name) {
    if (places_.back().place == Place::Element)
      element_.key(std::move(name));
    else
      places_.back().key = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    error_ = reader_message(e);
    return false;
  }

  const std::string& error() const { return error_; }

  ProjectGraph finish() {
    ProjectGraph graph;
    graph.scripts.reserve(scripts_.size());
    for (auto& pending : scripts_) {
      graph.dependencies.merge(pending.dependencies);
      for (auto& [edge, param] : pending.params) {
        const Edge& e = pending.script.edges[edge];
        graph.params[e.target][std::move(param)] = e.source;
      }
      pending.script.index = std::make_shared<const ScriptIndex>(number_script(pending.script));
      graph.scripts.push_back(std::move(pending.script));
    }
    return graph;
  }

 private:
  // Where the parser is: the innermost container on the way to a node or edge object.
  enum class Place { Top, Document, Scripts, Script, Nodes, Edges, Element, Skipped };
  struct Frame {
    Place place;
    std::string key;  // the member being read, in an object
  };
  // What the next value is, from where it occurs.
  enum class Role { Other, Document, ScriptList, Script, Title, NodeList, EdgeList, Node, Edge };

  Role next_role() const {
    const Frame& frame = places_.back();
    switch (frame.place) {
      case Place::Top:
        return Role::Document;
      case Place::Document:
        return frame.key == "scripts" ? Role::ScriptList : Role::Other;
      case Place::Scripts:
        return Role::Script;
      case Place::Script:
        if (frame.key == "title") return Role::Title;
        if (frame.key == "nodes") return Role::NodeList;
        if (frame.key == "edges") return Role::EdgeList;
        return Role::Other;
      case Place::Nodes:
        return Role::Node;
      case Place::Edges:
        return Role::Edge;
      case Place::Element:
      case Place::Skipped:
        break;
    }
    return Role::Other;
  }

  // A value begins at its role: earlier occurrences of the same member are forgotten.
  void begin(Role role) {
    switch (role) {
      case Role::ScriptList:
        scripts_.clear();
        break;
      case Role::Script:
        scripts_.emplace_back();
        break;
      case Role::Title:
        scripts_.back().script.title.clear();
        break;
      case Role::NodeList:
        scripts_.back().script.nodes.clear();
        scripts_.back().dependencies.clear();
        break;
      case Role::EdgeList:
        scripts_.back().script.edges.clear();
        scripts_.back().params.clear();
        break;
      default:
        break;
    }
  }

  template <class Make>
  bool scalar(Make make) {
    if (places_.back().place == Place::Element) {
      if (element_.add(make())) finish_element();
      return true;
    }
    const Role role = next_role();
    begin(role);
    if (role == Role::Title) {
      json title = make();
      if (title.is_string()) scripts_.back().script.title = title.get<std::string>();
    }
    if (role == Role::Node || role == Role::Edge) {
      element_role_ = role;
      element_.add(make());
      finish_element();
    }
    return true;
  }

  bool start(json container) {
    // The node and edge objects are built whole, so the document's depth bounds theirs.
    if (++depth_ > kMaxJsonDepth) {
      error_ = too_deep_message();
      return false;
    }
    const bool object = container.is_object();
    if (places_.back().place == Place::Element) {
      element_.open(std::move(container));
      return true;
    }
    if (places_.back().place == Place::Skipped) {
      places_.push_back({Place::Skipped, {}});
      return true;
    }
    const Role role = next_role();
    begin(role);
    Place place = Place::Skipped;
    switch (role) {
      case Role::Document:
        if (object) place = Place::Document;
        break;
      case Role::ScriptList:
        if (!object) place = Place::Scripts;
        break;
      case Role::Script:
        if (object) place = Place::Script;
        break;
      case Role::NodeList:
        if (!object) place = Place::Nodes;
        break;
      case Role::EdgeList:
        if (!object) place = Place::Edges;
        break;
      case Role::Node:
      case Role::Edge:
        element_role_ = role;
        element_.open(std::move(container));
        place = Place::Element;
        break;
      case Role::Title:
      case Role::Other:
        break;
    }
    places_.push_back({place, {}});
    return true;
  }

  bool end() {
    --depth_;
    if (places_.back().place == Place::Element && !element_.close()) return true;
    const bool element = places_.back().place == Place::Element;
    places_.pop_back();
    if (element) finish_element();
    return true;
  }

  void finish_element() {
    const json value = element_.take();
    PendingScript& pending = scripts_.back();
    if (element_role_ == Role::Node) {
      scan_node_dependencies(value, pending.dependencies);
      pending.script.nodes.push_back(read_node(value));
      return;
    }
    // An edge enters the map only when both its ends are texts.
    if (text_member(value, "source") && text_member(value, "target"))
      pending.params.emplace_back(pending.script.edges.size(),
                                  text_member(value, "param").value_or("input"));
    pending.script.edges.push_back(read_edge(value));
  }

  std::vector<Frame> places_{{Place::Top, {}}};
  std::vector<PendingScript> scripts_;
  ValueBuilder element_;
  Role element_role_ = Role::Other;
  std::size_t depth_ = 0;
  std::string error_;
};

}  // namespace

platform::Expected<ProjectGraph> read_project_graph(const std::string& path) {
  ProjectReader reader;
  {
    KELVO_TRY(text, read_graph_text(path));
    // Strict, as load_graph_file: one value, white space around it, nothing after it.
    if (!json::sax_parse(text, &reader)) return platform::make_error(reader.error());
    if (auto error = nul_after_value(text)) return platform::make_error(std::move(*error));
  }
  return reader.finish();
}

}  // namespace zorvik
