/*
 * Numbers a script's ids and looks them up. number_script gives each distinct node id a number in
 * node order, then each id named only by edges, and records what a run needs per node, per edge
 * and per id. Lookup uses an open-addressed table of 64-bit buckets searched by linear probing. A
 * bucket's number leads back to its text through text, which reads node ids from the script
 * itself, so an index is only usable with the script it was built from. index_of reuses the stored
 * index when its counts match, and otherwise numbers the script into the caller's local.
 */
#include "zorvik/script_index.hpp"

#include <bit>
#include <functional>

#include "zorvik/script.hpp"

namespace zorvik {

namespace {

std::uint64_t hash_of(std::string_view id) { return std::hash<std::string_view>{}(id); }

// Keeps the high 32 bits; the low 32 bits of a bucket hold number + 1.
std::uint64_t tag_of(std::uint64_t hash) { return hash & 0xFFFFFFFF00000000u; }

// The bucket that holds id, or the free one where it would go.
template <class TextOf>
std::size_t probe(const std::vector<std::uint64_t>& buckets, std::string_view id,
                  std::uint64_t hash, TextOf text_of) {
  // The table size is a power of two, from bit_ceil, so masking wraps the probe.
  const std::size_t mask = buckets.size() - 1;
  const std::uint64_t tag = tag_of(hash);
  // Linear probing ends because the table is kept at most half full, so a free bucket is always
  // met.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t bucket = buckets[at];
    if (bucket == 0) return at;
    // Tags are compared first, so the id's text is read only when the high hash halves agree.
    if (tag_of(bucket) == tag && text_of(static_cast<IdNumber>(bucket) - 1) == id) return at;
  }
}

}  // namespace

bool ScriptIndex::fits(const Script& script) const {
  return node_id.size() == script.nodes.size() && edge_id.size() == script.edges.size();
}

std::optional<std::size_t> ScriptIndex::position_of(const Script& script, const Node& node) {
  const Node* first = script.nodes.data();
  const std::less<const Node*> before;
  // std::less gives a total order even on pointers outside the array, so a copied node yields
  // nullopt instead of a meaningless offset.
  if (before(&node, first) || !before(&node, first + script.nodes.size())) return std::nullopt;
  return static_cast<std::size_t>(&node - first);
}

const std::string& ScriptIndex::text(const Script& script, IdNumber number) const {
  // Numbers below node_ids go through id_node to the first node bearing that id.
  return number < node_ids ? script.nodes[id_node[number]].id : edge_only[number - node_ids];
}

std::optional<IdNumber> ScriptIndex::find(const Script& script, std::string_view id) const {
  // An index that was never built has no buckets.
  if (buckets.empty()) return std::nullopt;
  const std::uint64_t found = buckets[probe(
      buckets, id, hash_of(id), [&](IdNumber n) -> std::string_view { return text(script, n); })];
  if (found == 0) return std::nullopt;
  return static_cast<IdNumber>(found) - 1;
}

ScriptIndex number_script(const Script& script) {
  ScriptIndex index;
  auto text_of = [&](IdNumber n) -> std::string_view { return index.text(script, n); };
  // At most half full: the edges seldom name ids that no node has, so room for those is made
  // when they come.
  auto grow = [&](std::size_t ids) {
    // For example, 10 nodes give 2*10+16 = 36, rounded up to 64 buckets; every id numbered so far
    // is then inserted again.
    index.buckets.assign(std::bit_ceil(2 * ids + 16), 0);
    for (IdNumber n = 0; n < index.ids(); ++n) {
      const std::string_view id = index.text(script, n);
      const std::uint64_t hash = hash_of(id);
      index.buckets[probe(index.buckets, id, hash, text_of)] = tag_of(hash) | (n + 1);
    }
  };
  grow(script.nodes.size());
  auto number = [&](const std::string& id, bool node, std::size_t position) {
    const std::uint64_t hash = hash_of(id);
    std::uint64_t* bucket = &index.buckets[probe(index.buckets, id, hash, text_of)];
    // An id that already has a number keeps it, so a repeated node id gets its first node's
    // number.
    if (*bucket != 0) return static_cast<IdNumber>(*bucket) - 1;
    if (2 * (index.ids() + 1) > index.buckets.size()) {
      grow(2 * (index.ids() + 1));
      // grow replaced the table, so the free bucket must be found again.
      bucket = &index.buckets[probe(index.buckets, id, hash, text_of)];
    }
    if (node) {
      index.id_node.push_back(static_cast<std::uint32_t>(position));
      ++index.node_ids;
    } else {
      index.edge_only.push_back(id);
    }
    *bucket = tag_of(hash) | index.ids();
    return index.ids() - 1;
  };

  index.node_id.reserve(script.nodes.size());
  index.id_node.reserve(script.nodes.size());
  for (std::size_t i = 0; i < script.nodes.size(); ++i) {
    const IdNumber before = index.node_ids;
    const IdNumber n = number(script.nodes[i].id, true, i);
    // A number below the count before this call means the id was already taken by an earlier node.
    if (n < before) {
      if (index.repeated.size() <= n) index.repeated.resize(n + 1, 0);
      index.repeated[n] = 1;
    }
    index.node_id.push_back(n);
  }
  index.edge_id.reserve(script.edges.size());
  for (const auto& edge : script.edges) {
    const IdNumber source = number(edge.source, false, 0);
    const IdNumber target = number(edge.target, false, 0);
    index.edge_id.emplace_back(source, target);
  }
  // Pads repeated so that it has one entry for every id, edge-only ids included.
  index.repeated.resize(index.ids(), 0);
  // A Transform node reads its input under its label, so each label is looked up once here.
  index.label_id.reserve(script.nodes.size());
  for (const auto& node : script.nodes)
    index.label_id.push_back(index.find(script, node.label).value_or(kNoId));
  return index;
}

const ScriptIndex& index_of(const Script& script, std::optional<ScriptIndex>& local) {
  // fits compares only counts, so a stored index is reused whenever the node and edge counts
  // match.
  if (script.index && script.index->fits(script)) return *script.index;
  return local.emplace(number_script(script));
}

}  // namespace zorvik
