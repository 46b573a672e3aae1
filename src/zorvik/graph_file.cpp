#include "zorvik/graph_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/unicode.hpp"

namespace zorvik {

using nlohmann::json;

// ---- Loading ----

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string system_message(int error) { return std::generic_category().message(error); }

platform::Expected<std::string> read_whole_file(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return platform::make_error(system_message(errno));
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::make_error(system_message(errno));
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

std::string reader_message(const json::exception& e) {
  std::string_view message = e.what();
  if (message.starts_with('[')) {
    const auto close = message.find("] ");
    if (close != std::string_view::npos) message.remove_prefix(close + 2);
  }
  return std::string(message);
}

platform::Expected<json> load_graph_file(const std::string& path) {
  KELVO_TRY(text, read_whole_file(path));
  if (const auto at = platform::find_invalid_utf8(text))
    return platform::make_error(
        "file does not contain valid UTF-8 (invalid byte sequence at offset " +
        std::to_string(*at) + ")");
  // The reader would skip a byte-order mark, but it is not white space around the value.
  if (text.starts_with("\xEF\xBB\xBF"))
    return platform::make_error(
        "syntax error while parsing value - invalid literal; last read: '<U+FEFF>'");
  try {
    // Strict: one value, white space around it, nothing after it.
    return json::parse(text);
  } catch (const json::exception& e) {
    return platform::make_error(reader_message(e));
  }
}

// ---- The lenient "scripts" reader ----

namespace {

// A member of an object, or nothing when the value is no object or lacks the member.
const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

// Present whenever the member exists, a null included.
std::optional<json> value_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (m) return *m;
  return std::nullopt;
}

const json* array_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  return m && m->is_array() ? m : nullptr;
}

NodeType kind_from_type(const json& node) {
  const auto type = text_member(node, "type");
  if (!type) return NodeType::Code;
  const std::string lower = platform::to_lower(*type);
  if (lower == "transform") return NodeType::Transform;
  if (lower == "loop") return NodeType::Loop;
  if (lower == "switch") return NodeType::Switch;
  if (lower == "while") return NodeType::While;
  if (lower == "data") return NodeType::Data;
  return NodeType::Code;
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

}  // namespace

std::vector<Script> parse_scripts(const json& document) {
  std::vector<Script> scripts;
  const json* elements = array_member(document, "scripts");
  if (!elements) return scripts;
  scripts.reserve(elements->size());
  for (const auto& element : *elements) {
    Script script;
    if (const json* nodes = array_member(element, "nodes")) {
      script.nodes.reserve(nodes->size());
      for (const auto& node : *nodes) script.nodes.push_back(read_node(node));
    }
    if (const json* edges = array_member(element, "edges")) {
      script.edges.reserve(edges->size());
      for (const auto& edge : *edges) script.edges.push_back(read_edge(edge));
    }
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
      const std::string param = text_member(edge, "param").value_or("input");
      map[*target][param] = std::move(*source);
    }
  }
  return map;
}

}  // namespace zorvik
