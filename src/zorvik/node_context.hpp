#pragma once
// The node context: one script run's values by key. A run's context keeps the entries under the
// script's ids in slots by id number, written in place while no copy shares them. Every other
// write goes to layers: a copy freezes what the context wrote into a shared layer and starts
// empty on top of it, so copies cost nothing whatever the context holds, and a write touches
// only the writer's own top layer. A key in the layers hides its slot.
#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zorvik/node.hpp"
#include "zorvik/script.hpp"
#include "zorvik/script_index.hpp"

namespace zorvik {

// The nodes behind "__nodes", serialized only when the entry is first read. The nodes are not
// owned: they must outlive every context that holds the list.
class NodeList {
 public:
  explicit NodeList(std::vector<const Node*> nodes);

  // The serialized form of the nodes, in list order; built on first use.
  const nlohmann::json& serialized() const;
  // The first node with this id, or null.
  const Node* find(std::string_view id) const;

 private:
  std::vector<const Node*> nodes_;
  mutable std::once_flag indexed_;
  mutable std::unordered_map<std::string_view, const Node*> by_id_;
  mutable std::once_flag built_;
  mutable nlohmann::json serialized_;
};

// One script run's values: "__nodes", each node's last output under its id, "item", "index",
// "input".
class NodeContext {
 public:
  using value_type = std::pair<const std::string, nlohmann::json>;

  // What find() points at: the key and its value.
  class const_iterator {
   public:
    struct reference {
      const std::string& first;
      const nlohmann::json& second;
    };
    struct pointer {
      reference ref;
      const reference* operator->() const { return &ref; }
    };
    const_iterator() = default;
    reference operator*() const { return {*key_, *value_}; }
    pointer operator->() const { return {{*key_, *value_}}; }
    bool operator==(const const_iterator& other) const { return key_ == other.key_; }

   private:
    friend class NodeContext;
    const_iterator(const std::string* key, const nlohmann::json* value)
        : key_(key), value_(value) {}
    const std::string* key_ = nullptr;
    const nlohmann::json* value_ = nullptr;
  };

  NodeContext() = default;
  NodeContext(std::initializer_list<value_type> entries);
  // An empty context with a slot for every id of the script, which must outlive it unchanged.
  NodeContext(const Script& script, std::shared_ptr<const ScriptIndex> index);
  NodeContext& operator=(std::initializer_list<value_type> entries);

  const_iterator find(std::string_view key) const;
  // find(node.label), without looking the label up again for a node of the run's own script.
  const_iterator find_label(const Node& node) const;
  const_iterator end() const { return {}; }
  bool contains(std::string_view key) const { return find(key) != end(); }
  std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  // Throws std::out_of_range for a missing key.
  const nlohmann::json& at(std::string_view key) const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value under key, added as null when missing; a value shared with a copy is copied first.
  nlohmann::json& operator[](const std::string& key);
  // Replaces the value under key without copying the old one.
  void insert_or_assign(const std::string& key, nlohmann::json value);
  // The same under the script id of that number, for a context made with the script's slots.
  void insert_or_assign(IdNumber id, nlohmann::json value);
  // The same with a value that the caller keeps, unchanged, for as long as this context and
  // its copies live; the context copies it only when it must.
  void insert_kept_elsewhere(IdNumber id, const nlohmann::json& value);

  // Moves the entries of source whose keys this context lacks into this context; source keeps
  // the others.
  void merge(NodeContext& source);
  void merge(NodeContext&& source) { merge(source); }

  // Sets "__nodes" to the serialized form of these nodes, built when first read.
  void set_node_list(std::shared_ptr<const NodeList> list);
  // The list behind "__nodes" while that entry is still the one set_node_list made.
  const NodeList* node_list() const;

  // Every entry in key order.
  std::vector<std::pair<const std::string*, const nlohmann::json*>> entries() const;

  friend bool operator==(const NodeContext& a, const NodeContext& b);
  friend std::ostream& operator<<(std::ostream& out, const NodeContext& context);

  NodeContext(const NodeContext& other);
  NodeContext& operator=(const NodeContext& other);
  NodeContext(NodeContext&&) noexcept = default;
  NodeContext& operator=(NodeContext&&) noexcept = default;
  ~NodeContext() = default;

  struct Entry;
  struct Layer;
  struct Slots;
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  using Map = std::unordered_map<std::string, std::shared_ptr<Entry>, KeyHash, KeyEqual>;

 private:
  // The key's stored name and entry, searching the top layer first; null when missing.
  const Map::value_type* lookup(std::string_view key) const;
  // The same, in the shared layers only.
  const Map::value_type* lookup_below(std::string_view key) const;
  // Moves the top layer under the shared ones, so that a copy can share it.
  void freeze() const;
  // Every key of the layers once, with the entry that a lookup would find.
  std::vector<std::pair<const std::string*, std::shared_ptr<Entry>>> visible() const;
  // The slot number of a key, when the context has slots and the key is a script id.
  std::optional<IdNumber> slot_of(std::string_view key) const;
  // The layers' entry of a key that has a slot; null when the slot is what a lookup finds.
  const Map::value_type* layered(std::string_view key) const;
  // Whether a write to this slot may change it in place.
  bool slot_writable(IdNumber id) const;
  // Puts the entry under a key that the top layer lacks (below: whether a shared layer has it),
  // counting a key that was not there before.
  void layer_write(const std::string& key, std::shared_ptr<Entry> entry, std::optional<IdNumber> id,
                   bool below);

  mutable std::shared_ptr<const Layer> below_;  // shared, never changed
  mutable Map top_;                             // this context's own writes
  std::shared_ptr<Slots> slots_;                // shared with copies, then never changed
  std::size_t numbered_layered_ = 0;            // keys in the layers that have a slot
  std::size_t size_ = 0;
};

}  // namespace zorvik
