/*
 * Converts nodes to and from JSON. node_to_json writes every field, turning an absent optional
 * into null, and wraps the data record in a one-member object keyed by its variant's name.
 * node_from_json accepts an object, whose members may come in any order and where only "parent"
 * may be missing, or an array holding the six fields in declared order. Each reader fills the Node
 * in place and returns the first error it meets, worded as "invalid type: <found>, expected
 * <what>" so that every failure reads alike.
 */
#include "zorvik/node_serial.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvik {

using nlohmann::json;
using platform::Error;
using platform::Expected;

// ---- Writing ----

namespace {

// An absent text is written as null, so the key is still present in the output.
json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json optional_value(const std::optional<json>& value) { return value ? *value : json(nullptr); }

// std::visit picks the Writer overload for the alternative the variant holds, and each overload
// writes all fields of that record.
json variant_fields(const NodeData& data) {
  struct Writer {
    json operator()(const CodeData& d) const { return {{"code", d.code}}; }
    json operator()(const TransformData& d) const {
      return {{"from_type", optional_text(d.from_type)},
              {"to_type", optional_text(d.to_type)},
              {"mapping", optional_value(d.mapping)},
              {"expression", optional_text(d.expression)}};
    }
    json operator()(const LoopData& d) const {
      return {{"collection", optional_text(d.collection)}, {"body", optional_value(d.body)}};
    }
    json operator()(const SwitchData& d) const {
      return {{"condition", optional_text(d.condition)}, {"cases", optional_value(d.cases)}};
    }
    json operator()(const WhileData& d) const {
      // The While body is a list of texts, so it is written as a JSON array of strings or as null.
      return {{"body", d.body ? json(*d.body) : json(nullptr)}};
    }
    json operator()(const DataData& d) const { return {{"value", optional_value(d.value)}}; }
  };
  return std::visit(Writer{}, data);
}

}  // namespace

json node_to_json(const Node& node) {
  // The tag comes from the variant's index read as a NodeType, so alternative i is named by
  // NodeType value i; it is written apart from node.node_type and need not equal it.
  const auto variant = static_cast<NodeType>(node.data.index());
  json data = json::object();
  // This makes data a single-member object, the shape that read_variant_tag expects when it reads
  // the node back.
  data[std::string(node_type_name(variant))] = variant_fields(node.data);
  json out = json::object();
  out["id"] = node.id;
  out["node_type"] = std::string(node_type_name(node.node_type));
  out["label"] = node.label;
  out["data"] = std::move(data);
  out["_start"] = node._start;
  out["parent"] = optional_text(node.parent);
  return out;
}

// The array keeps the vector's order.
json nodes_to_json(const std::vector<Node>& nodes) {
  json out = json::array();
  for (const auto& node : nodes) out.push_back(node_to_json(node));
  return out;
}

// ---- Reading ----

namespace {

// A text quoted with its special characters escaped, as the error texts show found strings.
std::string debug_quoted(std::string_view text) {
  // Bytes of 0x80 and above are copied unchanged, so UTF-8 text stays intact while control bytes
  // are escaped.
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// What was found, in the wording of the reader's "invalid type" errors.
std::string found(const json& value) {
  // For example, 3 gives "integer `3`", and the text a<newline> gives "string" followed by the
  // quoted form "a\n".
  switch (value.type()) {
    case json::value_t::null:
    // A discarded value is reported the same way as null.
    case json::value_t::discarded:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::object:
      return "map";
  }
  // Reached only for a type outside the cases listed above.
  return "value";
}

Error invalid_type_found(std::string_view found_text, std::string_view expected) {
  return Error{"invalid type: " + std::string(found_text) + ", expected " + std::string(expected)};
}

Error invalid_type(const json& value, std::string_view expected) {
  return invalid_type_found(found(value), expected);
}

Error missing_field(std::string_view name) {
  return Error{"missing field `" + std::string(name) + "`"};
}

Error unknown_variant(std::string_view name) {
  return Error{"unknown variant `" + std::string(name) + "`, expected one of " +
               node_variant_list()};
}

// Used for an object that has zero members or more than one.
Error not_single_key() { return Error{"invalid value: map, expected map with a single key"}; }

// Each reader returns the error, if any, and fills its target otherwise.
using Failure = std::optional<Error>;

// Every reader returns nullopt on success; on failure it leaves its target as it was.
Failure read_text(const json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

// Null clears the optional, and any other value must be a string.
Failure read_optional_text(const json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto failure = read_text(value, text)) return failure;
  out = std::move(text);
  return std::nullopt;
}

Failure read_bool(const json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

// This reader never fails: null clears the optional, and any other value is kept as it is.
void read_optional_value(const json& value, std::optional<json>& out) {
  if (value.is_null())
    out.reset();
  else
    out = value;
}

// The texts are gathered into a local vector, so an element that is not a string fails before out
// is touched.
Failure read_optional_texts(const json& value, std::optional<std::vector<std::string>>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& element : value) {
    std::string text;
    if (auto failure = read_text(element, text)) return failure;
    texts.push_back(std::move(text));
  }
  out = std::move(texts);
  return std::nullopt;
}

// The enumeration's tag from a bare name or from a single-member object, shared by
// "node_type" and "data"; `payload` is the member's value, when there is one.
Failure read_variant_tag(const json& value, NodeType& tag, const json*& payload) {
  // The name is a view into value, so it is valid only while value lives.
  std::string_view name;
  payload = nullptr;
  if (value.is_string()) {
    name = value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    // An object {"k": v} gives the name k and the payload v; {} or an object with two members is
    // rejected.
    if (value.size() != 1) return not_single_key();
    name = value.begin().key();
    payload = &value.begin().value();
  } else {
    return invalid_type(value, "string or map");
  }
  const auto type = node_type_from_name(name);
  // An unknown name fails with the list of valid names from node_variant_list().
  if (!type) return unknown_variant(name);
  tag = *type;
  return std::nullopt;
}

Failure read_node_type(const json& value, NodeType& out) {
  const json* payload = nullptr;
  if (auto failure = read_variant_tag(value, out, payload)) return failure;
  // The node type is a unit variant: {"<name>": null} is accepted, but {"<name>": 1} fails with
  // "invalid type: integer `1`, expected unit".
  if (payload && !payload->is_null()) return invalid_type(*payload, "unit");
  return std::nullopt;
}

// Fills the variant's record from its object; members of other names are ignored.
Failure read_variant_fields(NodeType type, const json& fields, NodeData& out) {
  // Members are visited in the object's key order, so the first bad one reported is the
  // first in that order; a missing `code` is reported only after every member is read.
  switch (type) {
    // The only required member is code; nlohmann objects keep one value per key, so it is read at
    // most once.
    case NodeType::Code: {
      CodeData d;
      bool has_code = false;
      for (const auto& [key, value] : fields.items()) {
        if (key == "code") {
          if (auto failure = read_text(value, d.code)) return failure;
          has_code = true;
        }
      }
      if (!has_code) return missing_field("code");
      out = std::move(d);
      return std::nullopt;
    }
    // Members that are absent keep the default values of the freshly built record.
    case NodeType::Transform: {
      TransformData d;
      for (const auto& [key, value] : fields.items()) {
        Failure failure;
        if (key == "from_type")
          failure = read_optional_text(value, d.from_type);
        else if (key == "to_type")
          failure = read_optional_text(value, d.to_type);
        else if (key == "mapping")
          read_optional_value(value, d.mapping);
        else if (key == "expression")
          failure = read_optional_text(value, d.expression);
        if (failure) return failure;
      }
      out = std::move(d);
      return std::nullopt;
    }
    case NodeType::Loop: {
      LoopData d;
      for (const auto& [key, value] : fields.items()) {
        Failure failure;
        if (key == "collection")
          failure = read_optional_text(value, d.collection);
        else if (key == "body")
          read_optional_value(value, d.body);
        if (failure) return failure;
      }
      out = std::move(d);
      return std::nullopt;
    }
    case NodeType::Switch: {
      SwitchData d;
      for (const auto& [key, value] : fields.items()) {
        Failure failure;
        if (key == "condition")
          failure = read_optional_text(value, d.condition);
        else if (key == "cases")
          read_optional_value(value, d.cases);
        if (failure) return failure;
      }
      out = std::move(d);
      return std::nullopt;
    }
    // A While body must be null or an array of strings.
    case NodeType::While: {
      WhileData d;
      for (const auto& [key, value] : fields.items()) {
        if (key == "body")
          if (auto failure = read_optional_texts(value, d.body)) return failure;
      }
      out = std::move(d);
      return std::nullopt;
    }
    case NodeType::Data: {
      DataData d;
      for (const auto& [key, value] : fields.items())
        if (key == "value") read_optional_value(value, d.value);
      out = std::move(d);
      return std::nullopt;
    }
  }
  // A tag outside the listed cases leaves out as it was and reports no error.
  return std::nullopt;
}

Failure read_node_data(const json& value, NodeData& out) {
  // This starting value is never used, because on success read_variant_tag always overwrites it.
  NodeType type = NodeType::Code;
  const json* payload = nullptr;
  if (auto failure = read_variant_tag(value, type, payload)) return failure;
  // A bare name carries no fields, so data given as a plain string is rejected.
  if (!payload) return invalid_type_found("unit variant", "struct variant");
  if (!payload->is_object()) return invalid_type(*payload, "struct variant");
  return read_variant_fields(type, *payload, out);
}

// The six fields in their declared order, which is also the array form's order.
enum Field { kId, kNodeType, kLabel, kData, kStart, kParent, kFieldCount };
// kFieldNames is indexed by Field, so the names must follow the enumeration's order.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {"id",   "node_type", "label",
                                                                   "data", "_start",    "parent"};

Failure read_field(Field field, const json& value, Node& node) {
  switch (field) {
    case kId:
      return read_text(value, node.id);
    case kNodeType:
      return read_node_type(value, node.node_type);
    case kLabel:
      return read_text(value, node.label);
    case kData:
      return read_node_data(value, node.data);
    case kStart:
      return read_bool(value, node._start);
    case kParent:
      return read_optional_text(value, node.parent);
    // kFieldCount only counts the fields and is not a real field.
    case kFieldCount:
      break;
  }
  return std::nullopt;
}

Expected<Node> node_from_object(const json& object) {
  Node node;
  std::array<bool, kFieldCount> seen{};
  // Key order, as the object holds its members; unknown members are ignored.
  for (const auto& [key, value] : object.items()) {
    // Each key is compared with all six names; a key that matches none is skipped.
    for (size_t f = 0; f < kFieldCount; ++f) {
      if (key != kFieldNames[f]) continue;
      // With the default nlohmann::json the members are sorted by key, and '_' sorts before
      // lowercase letters, so a bad "_start" is reported before a bad "id".
      if (auto failure = read_field(static_cast<Field>(f), value, node)) return *failure;
      seen[f] = true;
    }
  }
  // The loop stops before kParent, so only parent may be missing. The first gap in declared order
  // is named: if both label and data are missing, the error is "missing field `label`".
  for (size_t f = 0; f < kParent; ++f)
    if (!seen[f]) return missing_field(kFieldNames[f]);
  return node;
}

Expected<Node> node_from_array(const json& array) {
  Node node;
  // Element f is read as field f. A four-element array of valid values reads four fields and then
  // fails with "invalid length 4, expected struct Node with 6 elements".
  for (size_t f = 0; f < kFieldCount; ++f) {
    if (f >= array.size())
      return Error{"invalid length " + std::to_string(array.size()) +
                   ", expected struct Node with 6 elements"};
    if (auto failure = read_field(static_cast<Field>(f), array[f], node)) return *failure;
  }
  // The excess length is checked only after the six reads, so a bad element among the first six is
  // reported first; a valid seven-element array gives "invalid length 7, expected fewer elements
  // in array".
  if (array.size() > kFieldCount)
    return Error{"invalid length " + std::to_string(array.size()) +
                 ", expected fewer elements in array"};
  return node;
}

}  // namespace

Expected<Node> node_from_json(const json& value) {
  if (value.is_object()) return node_from_object(value);
  if (value.is_array()) return node_from_array(value);
  // Any other value fails; the string "x" gives: invalid type: string "x", expected struct Node.
  return invalid_type(value, "struct Node");
}

}  // namespace zorvik
