/*
 * Stores a run's keyed JSON values in up to three places: a private top map, a chain of immutable
 * layers below it that copies share, and, for a context built from a script, a vector of slots
 * numbered by the script's ids. Copying freezes the source's top map into a new layer, so both
 * contexts read the same layers and each writes only its own top map. Slots are written in place
 * only while one context holds them and no layer entry shadows the key; otherwise writes go to the
 * top map, and numbered_layered_ counts such keys so lookups know to search the layers. A shared
 * entry is never changed: a write replaces it with a fresh one.
 */
#include "zorvik/node_context.hpp"

#include <algorithm>
#include <map>
#include <ostream>
#include <stdexcept>

#include "zorvik/node_serial.hpp"

namespace zorvik {

using nlohmann::json;

// Holds only pointers, so the nodes must outlive the list; the serialized form and the id index
// are each built once on first use, even across threads.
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
    // emplace keeps the first node of a repeated id, so find returns the earliest one.
    for (const Node* node : nodes_) by_id_.emplace(node->id, node);
  });
  auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

// One value. Shared between copies of a context, and then never changed.
struct NodeContext::Entry {
  // Left null on a list entry, since read then serializes the list instead.
  json value;
  std::shared_ptr<const NodeList> list;  // set on the "__nodes" entry that the run made

  const json& read() const { return list ? list->serialized() : value; }
};

// Entries written before a copy was made, over the older layers. A key here hides the same key
// below.
struct NodeContext::Layer {
  // Keys to shared entries, so copying a layer copies pointers, not values.
  Map entries;
  // The next older layer, or null at the bottom; reached only through pointers to const, so a
  // layer is fixed once built.
  std::shared_ptr<const Layer> below;
};

// The values under the script's ids, by id number. A value may be one that the context's owner
// keeps elsewhere, until the slot is written again.
struct NodeContext::Slots {
  // The script and index translate between a key and its id number; values, kept_elsewhere and
  // present each hold one element per id.
  const Script* script;
  std::shared_ptr<const ScriptIndex> index;
  std::vector<json> values;
  // Non-null while a slot borrows an outside value instead of holding one in values.
  std::vector<const json*> kept_elsewhere;
  // Non-zero when the key is present; a slot never written reads as absent although values holds
  // null.
  std::vector<char> present;

  const json& value(IdNumber id) const {
    return kept_elsewhere[id] ? *kept_elsewhere[id] : values[id];
  }
  // Copies a borrowed value into values first, so the caller's writes never reach the outside
  // value.
  json& own(IdNumber id) {
    if (const json* kept = kept_elsewhere[id]) {
      values[id] = *kept;
      kept_elsewhere[id] = nullptr;
    }
    return values[id];
  }
};

namespace {

using Entry = NodeContext::Entry;
using Layer = NodeContext::Layer;

// A new layer over below. While the layer under it holds at most twice as many entries, the two
// become one, so a context copied after every few writes keeps few layers: each entry is copied
// into a merged layer only a logarithmic number of times.
std::shared_ptr<const Layer> push_layer(NodeContext::Map entries,
                                        std::shared_ptr<const Layer> below) {
  auto layer = std::make_shared<Layer>();
  layer->entries = std::move(entries);
  layer->below = std::move(below);
  // Example: a layer of 3 pushed over one of 5 merges, as 5 <= 6; the merged layer of at most 8
  // then stays over a layer of 20, as 20 > 16.
  while (layer->below && layer->below->entries.size() <= 2 * layer->entries.size()) {
    auto merged = std::make_shared<Layer>();
    merged->entries = layer->below->entries;
    // The newer layer's entries win over equal keys below.
    for (auto& [key, entry] : layer->entries) merged->entries.insert_or_assign(key, entry);
    merged->below = layer->below->below;
    layer = std::move(merged);
  }
  return layer;
}

std::shared_ptr<Entry> entry_of(json value) {
  auto entry = std::make_shared<Entry>();
  entry->value = std::move(value);
  return entry;
}

}  // namespace

// The source moves its unfrozen writes into a layer first, so the copy sees them and neither can
// later change them for the other; sharing slots_ also raises its use count, which stops both from
// writing slots in place.
NodeContext::NodeContext(const NodeContext& other)
    : slots_(other.slots_), numbered_layered_(other.numbered_layered_), size_(other.size_) {
  other.freeze();
  below_ = other.below_;
}

NodeContext& NodeContext::operator=(const NodeContext& other) {
  if (this == &other) return *this;
  other.freeze();
  below_ = other.below_;
  top_.clear();
  slots_ = other.slots_;
  numbered_layered_ = other.numbered_layered_;
  size_ = other.size_;
  return *this;
}

// Starts empty: every slot absent, nothing borrowed, no layers.
NodeContext::NodeContext(const Script& script, std::shared_ptr<const ScriptIndex> index) {
  const IdNumber ids = index->ids();
  slots_ = std::make_shared<Slots>(Slots{&script, std::move(index), std::vector<json>(ids),
                                         std::vector<const json*>(ids, nullptr),
                                         std::vector<char>(ids, 0)});
}

NodeContext::NodeContext(std::initializer_list<value_type> entries) { *this = entries; }

// Drops the slots, so every key, even one the script numbers, is then stored in the layers.
NodeContext& NodeContext::operator=(std::initializer_list<value_type> entries) {
  below_.reset();
  top_.clear();
  slots_.reset();
  numbered_layered_ = 0;
  size_ = 0;
  // Like a map built from a list: the first of two equal keys stays.
  for (const auto& [key, value] : entries)
    if (!contains(key)) insert_or_assign(key, value);
  return *this;
}

// Called on the source of a copy, hence const; an empty top map adds no layer.
void NodeContext::freeze() const {
  if (top_.empty()) return;
  below_ = push_layer(std::move(top_), std::move(below_));
  // Reassigned because a moved-from map is left valid but unspecified.
  top_ = Map();
}

const NodeContext::Map::value_type* NodeContext::lookup(std::string_view key) const {
  // The top map is newest, then the layers from newest to oldest; the first hit wins.
  if (auto found = top_.find(key); found != top_.end()) return &*found;
  return lookup_below(key);
}

const NodeContext::Map::value_type* NodeContext::lookup_below(std::string_view key) const {
  for (const Layer* layer = below_.get(); layer; layer = layer->below.get())
    if (auto found = layer->entries.find(key); found != layer->entries.end()) return &*found;
  return nullptr;
}

std::optional<IdNumber> NodeContext::slot_of(std::string_view key) const {
  if (!slots_) return std::nullopt;
  return slots_->index->find(*slots_->script, key);
}

const NodeContext::Map::value_type* NodeContext::layered(std::string_view key) const {
  // With no numbered key written to the layers, a numbered key can only be in its slot, so the
  // layer search is skipped.
  return numbered_layered_ == 0 ? nullptr : lookup(key);
}

bool NodeContext::slot_writable(IdNumber id) const {
  // In place only for the slots' sole holder, and only when no layer entry for the key would hide
  // the slot's value from find.
  return slots_.use_count() == 1 &&
         (numbered_layered_ == 0 || !lookup(slots_->index->text(*slots_->script, id)));
}

NodeContext::const_iterator NodeContext::find_label(const Node& node) const {
  if (!slots_) return find(node.label);
  const auto position = ScriptIndex::position_of(*slots_->script, node);
  if (!position) return find(node.label);
  const IdNumber id = slots_->index->label_id[*position];
  // Falls back to the key search when the node's position or label has no number, or when a layer
  // entry may hide the slot.
  if (id == kNoId || layered(node.label)) return find(node.label);
  if (!slots_->present[id]) return end();
  return {&slots_->index->text(*slots_->script, id), &slots_->value(id)};
}

NodeContext::const_iterator NodeContext::find(std::string_view key) const {
  const Map::value_type* found = nullptr;
  // For a numbered key a layer entry wins over the slot, matching slot_writable, which sends such
  // a key's writes to the layers.
  if (const auto id = slot_of(key)) {
    found = layered(key);
    if (!found) {
      if (!slots_->present[*id]) return end();
      return {&slots_->index->text(*slots_->script, *id), &slots_->value(*id)};
    }
  } else {
    found = lookup(key);
  }
  if (!found) return end();
  // read yields the serialized list for a list entry.
  return {&found->first, &found->second->read()};
}

const json& NodeContext::at(std::string_view key) const {
  auto found = find(key);
  if (found == end())
    throw std::out_of_range("node context has no entry '" + std::string(key) + "'");
  return found->second;
}

void NodeContext::layer_write(const std::string& key, std::shared_ptr<Entry> entry,
                              std::optional<IdNumber> id, bool below) {
  // below means an older layer already holds the key, so it is already counted; size_ grows only
  // for a key in no layer and no present slot, and numbered_layered_ once per numbered key newly
  // placed in the layers.
  if (!below) {
    if (!id || !slots_->present[*id]) ++size_;
    if (id) ++numbered_layered_;
  }
  // Callers search top_ first, so the key is new there.
  top_.emplace(key, std::move(entry));
}

// Adds an absent key as null and counts it, as std::map's operator[] does.
json& NodeContext::operator[](const std::string& key) {
  const auto id = slot_of(key);
  if (id && slot_writable(*id)) {
    if (!slots_->present[*id]) {
      slots_->present[*id] = 1;
      slots_->kept_elsewhere[*id] = nullptr;
      slots_->values[*id] = json();
      ++size_;
    }
    return slots_->own(*id);
  }
  if (auto own = top_.find(key); own != top_.end()) {
    // An entry that a copy or a merged layer also holds, or one standing for the node list, is
    // replaced by a private copy of its value before being handed out for writing.
    if (own->second.use_count() != 1 || own->second->list)
      own->second = entry_of(own->second->read());
    return own->second->value;
  }
  const Map::value_type* below = lookup_below(key);
  // Example: after a copy, ctx["x"] for an x in a shared layer copies that value into a new top
  // entry, so the other context still reads the old value.
  auto entry = entry_of(below                        ? below->second->read()
                        : id && slots_->present[*id] ? slots_->value(*id)
                                                     : json());
  json& value = entry->value;
  layer_write(key, std::move(entry), id, below != nullptr);
  return value;
}

void NodeContext::insert_or_assign(IdNumber id, json value) {
  if (slot_writable(id)) {
    if (!slots_->present[id]) {
      slots_->present[id] = 1;
      ++size_;
    }
    // Drops any borrowed pointer so the slot holds its own value.
    slots_->kept_elsewhere[id] = nullptr;
    slots_->values[id] = std::move(value);
    return;
  }
  // The key path also finds the slot not writable and writes to the top map.
  insert_or_assign(slots_->index->text(*slots_->script, id), std::move(value));
}

// Borrows the value without copying; it must stay alive and unchanged until the slot is written
// again or the context goes away.
void NodeContext::insert_kept_elsewhere(IdNumber id, const json& value) {
  if (!slot_writable(id)) {
    insert_or_assign(id, value);
    return;
  }
  if (!slots_->present[id]) {
    slots_->present[id] = 1;
    ++size_;
  }
  // Frees any value held so far; value() now reads through the pointer.
  slots_->values[id] = json();
  slots_->kept_elsewhere[id] = &value;
}

void NodeContext::insert_or_assign(const std::string& key, json value) {
  const auto id = slot_of(key);
  if (id && slot_writable(*id)) {
    insert_or_assign(*id, std::move(value));
    return;
  }
  if (auto own = top_.find(key); own != top_.end()) {
    // Assigns in place only to an entry no one else holds and that stands for no list.
    if (own->second.use_count() == 1 && !own->second->list)
      own->second->value = std::move(value);
    else
      own->second = entry_of(std::move(value));
    return;
  }
  layer_write(key, entry_of(std::move(value)), id, lookup_below(key) != nullptr);
}

// Always writes to the layers, even in a context with slots, which node_list relies on.
void NodeContext::set_node_list(std::shared_ptr<const NodeList> list) {
  auto entry = std::make_shared<Entry>();
  entry->list = std::move(list);
  const std::string key = "__nodes";
  if (auto own = top_.find(key); own != top_.end()) {
    own->second = std::move(entry);
    return;
  }
  // Passing the key's id means a numbered "__nodes" raises numbered_layered_, so find then
  // searches the layers for it.
  layer_write(key, std::move(entry), slot_of(key), lookup_below(key) != nullptr);
}

const NodeList* NodeContext::node_list() const {
  // A slot holds no list, and set_node_list writes only to the layers.
  const auto* found = lookup("__nodes");
  return found ? found->second->list.get() : nullptr;
}

// Each key in the top map and layers once, with its newest entry, in key order: the top map goes
// in first and emplace keeps the first entry seen.
std::vector<std::pair<const std::string*, std::shared_ptr<Entry>>> NodeContext::visible() const {
  std::map<std::string_view, std::pair<const std::string*, std::shared_ptr<Entry>>> seen;
  auto add = [&](const Map& map) {
    for (const auto& [key, entry] : map) seen.emplace(key, std::make_pair(&key, entry));
  };
  add(top_);
  for (const Layer* layer = below_.get(); layer; layer = layer->below.get()) add(layer->entries);
  std::vector<std::pair<const std::string*, std::shared_ptr<Entry>>> out;
  out.reserve(seen.size());
  for (auto& [key, item] : seen) out.push_back(std::move(item));
  return out;
}

// Layer entries go in before slots and emplace keeps the first, so, as in find, a layered value
// hides the slot of the same key. The pointers point into the context's own storage, so a later
// write may leave them dangling.
std::vector<std::pair<const std::string*, const json*>> NodeContext::entries() const {
  std::map<std::string_view, std::pair<const std::string*, const json*>> seen;
  for (const auto& [key, entry] : visible())
    seen.emplace(*key, std::make_pair(key, &entry->read()));
  if (slots_)
    for (IdNumber id = 0; id < slots_->values.size(); ++id) {
      if (!slots_->present[id]) continue;
      const std::string& key = slots_->index->text(*slots_->script, id);
      seen.emplace(key, std::make_pair(&key, &slots_->value(id)));
    }
  std::vector<std::pair<const std::string*, const json*>> out;
  out.reserve(seen.size());
  for (const auto& [key, item] : seen) out.push_back(item);
  return out;
}

// Moves each entry of source whose key this context lacks into this one; source is left holding
// only the entries whose keys collided.
void NodeContext::merge(NodeContext& source) {
  // With slots on either side the values are copied through entries(), and source is rebuilt
  // without slots.
  if (slots_ || source.slots_) {
    // Entries are copied; this is never on a run's path.
    NodeContext kept;
    for (const auto& [key, value] : source.entries()) {
      if (contains(*key))
        kept.insert_or_assign(*key, *value);
      else
        insert_or_assign(*key, *value);
    }
    source = std::move(kept);
    return;
  }
  std::vector<std::pair<std::string, std::shared_ptr<Entry>>> kept;
  // Without slots the entries move by sharing their pointers, so no value is copied; source's
  // layers are dropped and its kept entries go to its top map.
  for (const auto& [key, entry] : source.visible()) {
    if (contains(*key)) {
      kept.emplace_back(*key, entry);
    } else {
      top_.insert_or_assign(*key, entry);
      ++size_;
    }
  }
  source.below_.reset();
  source.top_.clear();
  source.size_ = kept.size();
  for (auto& [key, entry] : kept) source.top_.emplace(std::move(key), std::move(entry));
}

bool operator==(const NodeContext& a, const NodeContext& b) {
  // Relies on size_ counting each visible key once, so both lists hold size_ items in the same key
  // order.
  if (a.size_ != b.size_) return false;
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
