#pragma once
// Serialized nodes for handler tests.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace testing_support {

// A node in serialized form.
inline nlohmann::json serial(const std::string& id, const std::string& type, nlohmann::json fields,
                             std::string label = "") {
  return {{"id", id},
          {"node_type", type},
          {"label", std::move(label)},
          {"data", {{type, std::move(fields)}}},
          {"_start", false},
          {"parent", nullptr}};
}

// A Transform that outputs the context entry under its label unchanged.
inline nlohmann::json passthrough(const std::string& id, const std::string& label) {
  return serial(id, "Transform", {{"from_type", "x"}, {"to_type", "x"}}, label);
}

}  // namespace testing_support
