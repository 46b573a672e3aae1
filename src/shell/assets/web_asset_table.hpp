#pragma once
// The web interface's files compiled into the program: each key ("/index.html") names a
// Brotli stream of the file's bytes. Built once with the application context, never changed.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stream;
  // The file's size; lets get reserve once. The stream alone decides the bytes.
  std::size_t decoded_size = 0;
};

// Index into WebAssetTable::entries of the entry that may have this key (a perfect hash).
using AssetKeyLookup = std::optional<std::size_t> (*)(std::string_view key);

struct WebAssetTable {
  // In table order; the views point into data that outlives the table (the embedded data).
  std::vector<AssetEntry> entries;
  std::vector<std::string_view> script_hashes;
  std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes;
  // Unset: an exact search over the entries.
  AssetKeyLookup lookup = nullptr;
};

// The three operations the shell calls.
// The decoded bytes of the entry with exactly this key; nothing when the key is absent or its
// stream fails or ends early. Decodes on every call.
std::optional<std::vector<std::uint8_t>> get_asset(const WebAssetTable& table,
                                                   std::string_view key);
// Every entry as (key, stored stream), in table order.
std::span<const AssetEntry> iterate_assets(const WebAssetTable& table);
// The script hashes together with that page's own.
std::vector<std::string> script_hashes_for_page(const WebAssetTable& table,
                                                std::string_view page_key);

// The entry with exactly this key, or null.
const AssetEntry* find_asset(const WebAssetTable& table, std::string_view key);
// A whole Brotli stream decoded, or nothing on an error or a stream that ends early.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream,
                                                       std::size_t size_hint = 0);

}  // namespace shell
