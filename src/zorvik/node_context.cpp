#include "zorvik/node_context.hpp"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include "zorvik/node_serial.hpp"

namespace zorvik {

using nlohmann::json;

NodeList::NodeList(std::vector<const Node*> nodes) : nodes_(std::move(nodes)) {}

const json& NodeList::serialized() const {
  std::call_once(built_, [this] {
    json list = json::array();
    list.get_ref<json::array_t&>().reserve(nodes_.size());
    for (const Node* node : nodes_) list.push_back(node_to_json(*node));
    serialized_ = std::move(list);
  });
  return serialized_;
}

const Node* NodeList::find(std::string_view id) const {
  std::call_once(indexed_, [this] {
    by_id_.reserve(nodes_.size());
    for (const Node* node : nodes_) by_id_.emplace(node->id, node);
  });
  auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

// One value. Shared between copies of a context, and then never changed.
struct NodeContext::Entry {
  json value;
  std::shared_ptr<const NodeList> list;  // set on the "__nodes" entry that the run made

  const json& read() const { return list ? list->serialized() : value; }
};

// A node of a persistent AVL tree. A node reached through more than one owner is copied before
// it is changed.
struct NodeContext::Tree {
  std::string key;  // in the node, so that a search reads nothing else
  std::shared_ptr<Entry> entry;
  std::shared_ptr<Tree> left, right;
  int height = 1;
};

namespace {

using Entry = NodeContext::Entry;
using Tree = NodeContext::Tree;
using TreePtr = std::shared_ptr<Tree>;

int height(const TreePtr& node) { return node ? node->height : 0; }
void update(Tree& node) { node.height = 1 + std::max(height(node.left), height(node.right)); }

// The node itself when nothing else holds it, else a copy that shares its entry and children.
TreePtr own(TreePtr node) {
  if (node.use_count() == 1) return node;
  return std::make_shared<Tree>(*node);
}

TreePtr rotate_right(TreePtr node) {
  TreePtr left = own(std::move(node->left));
  node->left = std::move(left->right);
  update(*node);
  left->right = std::move(node);
  update(*left);
  return left;
}

TreePtr rotate_left(TreePtr node) {
  TreePtr right = own(std::move(node->right));
  node->right = std::move(right->left);
  update(*node);
  right->left = std::move(node);
  update(*right);
  return right;
}

TreePtr rebalance(TreePtr node) {
  update(*node);
  const int balance = height(node->left) - height(node->right);
  if (balance > 1) {
    if (height(node->left->left) < height(node->left->right)) {
      node->left = rotate_left(own(std::move(node->left)));
    }
    return rotate_right(std::move(node));
  }
  if (balance < -1) {
    if (height(node->right->right) < height(node->right->left)) {
      node->right = rotate_right(own(std::move(node->right)));
    }
    return rotate_left(std::move(node));
  }
  return node;
}

// Makes the path to key owned by this tree alone, adding a node with a null value when the key
// is missing. *found is the node that holds key.
TreePtr upsert(TreePtr node, const std::string& key, Tree** found, bool& added) {
  if (!node) {
    auto fresh = std::make_shared<Tree>();
    fresh->key = key;
    fresh->entry = std::make_shared<Entry>();
    *found = fresh.get();
    added = true;
    return fresh;
  }
  node = own(std::move(node));
  const int order = key.compare(node->key);
  if (order == 0) {
    *found = node.get();
    return node;
  }
  if (order < 0) {
    node->left = upsert(std::move(node->left), key, found, added);
  } else {
    node->right = upsert(std::move(node->right), key, found, added);
  }
  return added ? rebalance(std::move(node)) : node;
}

void collect(const Tree* node, std::vector<std::pair<const std::string*, const json*>>& out) {
  while (node) {
    collect(node->left.get(), out);
    out.emplace_back(&node->key, &node->entry->read());
    node = node->right.get();
  }
}

}  // namespace

NodeContext::NodeContext(std::initializer_list<value_type> entries) { *this = entries; }

NodeContext& NodeContext::operator=(std::initializer_list<value_type> entries) {
  root_.reset();
  size_ = 0;
  // Like a map built from a list: the first of two equal keys stays.
  for (const auto& [key, value] : entries)
    if (!contains(key)) insert_or_assign(key, value);
  return *this;
}

NodeContext::const_iterator NodeContext::find(std::string_view key) const {
  const Tree* node = root_.get();
  while (node) {
    const int order = key.compare(node->key);
    if (order == 0) return {&node->key, &node->entry->read()};
    node = order < 0 ? node->left.get() : node->right.get();
  }
  return end();
}

const json& NodeContext::at(std::string_view key) const {
  auto found = find(key);
  if (found == end())
    throw std::out_of_range("node context has no entry '" + std::string(key) + "'");
  return found->second;
}

NodeContext::Tree* NodeContext::slot(const std::string& key) {
  Tree* found = nullptr;
  bool added = false;
  root_ = upsert(std::move(root_), key, &found, added);
  if (added) ++size_;
  return found;
}

json& NodeContext::operator[](const std::string& key) {
  Tree* node = slot(key);
  if (node->entry.use_count() != 1 || node->entry->list) {
    auto copy = std::make_shared<Entry>();
    copy->value = node->entry->read();
    node->entry = std::move(copy);
  }
  return node->entry->value;
}

void NodeContext::insert_or_assign(const std::string& key, json value) {
  Tree* node = slot(key);
  if (node->entry.use_count() == 1 && !node->entry->list) {
    node->entry->value = std::move(value);
    return;
  }
  auto fresh = std::make_shared<Entry>();
  fresh->value = std::move(value);
  node->entry = std::move(fresh);
}

void NodeContext::merge(NodeContext& source) {
  std::vector<std::pair<std::string, std::shared_ptr<Entry>>> moved, kept;
  std::vector<const Tree*> stack;
  for (const Tree* node = source.root_.get(); node || !stack.empty();) {
    for (; node; node = node->left.get()) stack.push_back(node);
    node = stack.back();
    stack.pop_back();
    (contains(node->key) ? kept : moved).emplace_back(node->key, node->entry);
    node = node->right.get();
  }
  for (auto& [key, entry] : moved) slot(key)->entry = std::move(entry);
  source.root_.reset();
  source.size_ = 0;
  for (auto& [key, entry] : kept) source.slot(key)->entry = std::move(entry);
}

void NodeContext::set_node_list(std::shared_ptr<const NodeList> list) {
  Tree* node = slot("__nodes");
  auto fresh = std::make_shared<Entry>();
  fresh->list = std::move(list);
  node->entry = std::move(fresh);
}

const NodeList* NodeContext::node_list() const {
  const Tree* node = root_.get();
  static constexpr std::string_view kKey = "__nodes";
  while (node) {
    const int order = kKey.compare(node->key);
    if (order == 0) return node->entry->list.get();
    node = order < 0 ? node->left.get() : node->right.get();
  }
  return nullptr;
}

std::vector<std::pair<const std::string*, const json*>> NodeContext::entries() const {
  std::vector<std::pair<const std::string*, const json*>> out;
  out.reserve(size_);
  collect(root_.get(), out);
  return out;
}

bool operator==(const NodeContext& a, const NodeContext& b) {
  if (a.size_ != b.size_) return false;
  if (a.root_ == b.root_) return true;
  const auto x = a.entries();
  const auto y = b.entries();
  for (std::size_t i = 0; i < x.size(); ++i)
    if (*x[i].first != *y[i].first || *x[i].second != *y[i].second) return false;
  return true;
}

std::ostream& operator<<(std::ostream& out, const NodeContext& context) {
  json object = json::object();
  for (const auto& [key, value] : context.entries()) object[*key] = *value;
  return out << object.dump();
}

}  // namespace zorvik
