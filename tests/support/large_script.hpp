#pragma once
// A large script that mixes every engine-side node kind: Loops whose bodies are While and Switch
// nodes, body nodes referenced from the node list, top-level While nodes that write into the
// script's context, Transform rows of every kind and nodes that fail.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zorvik/node_serial.hpp"
#include "zorvik/script.hpp"

namespace testing_support {

class LargeScript {
 public:
  // blocks of about a dozen nodes each; the same seed always builds the same script.
  static zorvik::Script build(int blocks, std::uint32_t seed = 7) {
    LargeScript s(seed);
    for (int b = 0; b < blocks; ++b) s.block(b);
    return std::move(s.script_);
  }

 private:
  using json = nlohmann::json;
  explicit LargeScript(std::uint32_t seed) : state_(seed) {}

  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

  static zorvik::Node transform(std::string id, std::string label, std::string from,
                                std::string to) {
    return {std::move(id),
            zorvik::NodeType::Transform,
            std::move(label),
            zorvik::TransformData{std::move(from), std::move(to), std::nullopt, std::nullopt},
            false,
            std::nullopt};
  }

  // A body node: a start node, so it is reached and listed, but run only by its owner.
  void add_body(zorvik::Node node, const std::string& owner) {
    node._start = true;
    node.parent = owner;
    script_.nodes.push_back(std::move(node));
  }

  // A top-level node wired after the previous one.
  void add(zorvik::Node node) {
    if (last_.empty())
      node._start = true;
    else
      script_.edges.push_back({last_, node.id});
    last_ = node.id;
    outputs_.push_back(node.id);
    script_.nodes.push_back(std::move(node));
  }

  std::string earlier() { return outputs_.empty() ? "none" : outputs_[next(outputs_.size())]; }

  json literal_items() {
    static const json pool[] = {"1.5",
                                "true",
                                "FALSE",
                                "abc",
                                3,
                                0,
                                -2.25,
                                true,
                                false,
                                nullptr,
                                "1e3",
                                "inf",
                                " true",
                                json::array({1, 2}),
                                json{{"k", "v"}},
                                "007",
                                1};
    json items = json::array();
    const std::uint32_t n = 1 + next(5);
    for (std::uint32_t i = 0; i < n; ++i) items.push_back(pool[next(std::size(pool))]);
    return items;
  }

  void block(int b) {
    const std::string p = "b" + std::to_string(b) + "_";
    static const std::pair<const char*, const char*> rows[] = {
        {"string", "number"}, {"number", "string"}, {"string", "bool"}, {"bool", "string"},
        {"num", "string"},    {"string", "num"},    {"x", "x"},         {"", ""},
        {"String", "BOOL"},   {"number", "num"},    {"bool", "number"}};

    // A Loop over literal items whose body is a While running three listed body nodes.
    const std::string w = p + "w";
    const auto& r1 = rows[next(std::size(rows))];
    const auto& r2 = rows[next(std::size(rows))];
    add_body(transform(p + "t1", "item", r1.first, r1.second), w);
    add_body(transform(p + "t2", p + "t1", r2.first, r2.second), w);
    add_body(transform(p + "t3", p + "t2", "x", "x"), w);
    zorvik::Node loop_while{
        p + "lw",
        zorvik::NodeType::Loop,
        "loop",
        zorvik::LoopData{
            literal_items().dump(),
            zorvik::node_to_json(zorvik::Node{
                w, zorvik::NodeType::While, "while",
                zorvik::WhileData{std::vector<std::string>{p + "t1", p + "t2", p + "t3"}}, false,
                std::nullopt})},
        false,
        std::nullopt};
    add(std::move(loop_while));

    // A Loop whose body is a Switch on the item: inline bodies, a listed body and a default.
    add_body(transform(p + "sref", "item", "string", "bool"), p + "ls");
    json cases = json::array(
        {{{"value", 3},
          {"body", zorvik::node_to_json(transform(p + "c3", "item", "number", "string"))}},
         {{"value", "true"}, {"body", p + "sref"}},
         {{"value", "default"},
          {"body", zorvik::node_to_json(transform(p + "cd", "index", "x", "x"))}}});
    if (next(4) == 0) cases.push_back({{"value", "abc"}, {"body", "missing_ref"}});
    zorvik::Node sw{p + "sw", zorvik::NodeType::Switch,
                    "switch", zorvik::SwitchData{"item", cases},
                    false,    std::nullopt};
    add(zorvik::Node{p + "ls", zorvik::NodeType::Loop, "loop",
                     zorvik::LoopData{literal_items().dump(), zorvik::node_to_json(sw)}, false,
                     std::nullopt});

    // A top-level While over an earlier output: one pass, which writes "input" and its own id
    // into the script's context.
    add_body(transform(p + "wp", earlier(), "x", "x"), p + "tw");
    add(zorvik::Node{p + "tw", zorvik::NodeType::While, "while",
                     zorvik::WhileData{std::vector<std::string>{p + "wp"}}, false, std::nullopt});

    // A Loop over what the While left in "input", with a body that reads the index.
    add(zorvik::Node{p + "li", zorvik::NodeType::Loop, "loop",
                     zorvik::LoopData{"input", zorvik::node_to_json(transform(p + "lib", "index",
                                                                              "number", "string"))},
                     false, std::nullopt});

    // Top-level Transforms over earlier outputs, most of which fail or pass through.
    for (int k = 0; k < 3; ++k) {
      const auto& r = rows[next(std::size(rows))];
      add(transform(p + "x" + std::to_string(k), next(3) == 0 ? "input" : earlier(), r.first,
                    r.second));
    }

    // Once: a While that runs to its limit, its output read by nothing else.
    if (b == 1) {
      add_body(transform(p + "tt", "item", "string", "bool"), p + "lim");
      zorvik::Node limit{p + "lim", zorvik::NodeType::While,
                         "while",   zorvik::WhileData{std::vector<std::string>{p + "tt"}},
                         false,     std::nullopt};
      add(zorvik::Node{p + "ll", zorvik::NodeType::Loop, "loop",
                       zorvik::LoopData{"[\"true\"]", zorvik::node_to_json(limit)}, false,
                       std::nullopt});
      outputs_.pop_back();
    }

    // Now and then: a Switch on a context entry, a Loop over a context entry that is no array,
    // and bodies that cannot be read.
    switch (next(8)) {
      case 1:
        add(zorvik::Node{
            p + "cs", zorvik::NodeType::Switch, "switch",
            zorvik::SwitchData{earlier(), json{{"default", zorvik::node_to_json(transform(
                                                               p + "csb", "input", "x", "x"))}}},
            false, std::nullopt});
        break;
      case 2:
        add(zorvik::Node{p + "bad", zorvik::NodeType::Loop, "loop",
                         zorvik::LoopData{p + "x0", json{{"id", 1}}}, false, std::nullopt});
        break;
      case 3:
        add(zorvik::Node{p + "wm", zorvik::NodeType::While, "while",
                         zorvik::WhileData{std::vector<std::string>{"nowhere"}}, false,
                         std::nullopt});
        break;
      default:
        break;
    }
  }

  std::uint32_t state_;
  zorvik::Script script_;
  std::string last_;
  std::vector<std::string> outputs_;
};

}  // namespace testing_support
