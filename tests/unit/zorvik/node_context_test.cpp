#include "zorvik/node_context.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using nlohmann::json;

Node node(std::string id, std::string label = "") {
  return Node{std::move(id), NodeType::Transform, std::move(label), TransformData{}, false, {}};
}

// A run's context keeps the script's ids in slots, written in place only while no copy shares
// them; whatever the order of writes and copies, it must read like a plain context.
TEST(ScriptContext, CopiesAndWritesReadLikeAPlainContext) {
  Script script{{node("a"), node("b", "a"), node("c")}, {{"a", "b"}}};
  auto index = std::make_shared<const ScriptIndex>(number_script(script));
  NodeContext context(script, index);
  NodeContext plain;
  auto both = [&](const std::string& key, const json& value) {
    context.insert_or_assign(key, value);
    plain.insert_or_assign(key, value);
  };

  both("a", 1);
  both("item", "x");
  {
    NodeContext copy = context;
    copy.insert_or_assign("a", 2);     // the copy's own
    context.insert_or_assign("c", 3);  // shared: goes over the slots
    EXPECT_EQ(copy.at("a"), 2);
    EXPECT_FALSE(copy.contains("c"));
    EXPECT_EQ(context.at("a"), 1);
    EXPECT_EQ(context.at("c"), 3);
    context = copy;  // as a While pass leaves its working copy
    plain = NodeContext{{"a", 2}, {"item", "x"}};
  }
  EXPECT_EQ(context, plain);
  both("a", 4);  // over the entry the copy wrote, not under it
  both("b", 5);  // in its slot again
  EXPECT_EQ(context, plain);
  EXPECT_EQ(context.size(), 3u);
  const Node& reader = script.nodes[1];
  ASSERT_NE(context.find_label(reader), context.end());
  EXPECT_EQ(context.find_label(reader)->second, 4);
  EXPECT_EQ(context.find_label(node("b", "a"))->second, 4);  // a copy of the node, by its text

  // A value the caller keeps is read there until the slot is written again.
  const IdNumber c = *index->find(script, "c");
  const json kept = "k";
  context.insert_kept_elsewhere(c, kept);
  plain.insert_or_assign("c", kept);
  EXPECT_EQ(context, plain);
  context["c"] = "changed";
  EXPECT_EQ(kept, "k");
  EXPECT_EQ(context.at("c"), "changed");
}

}  // namespace
}  // namespace zorvik
