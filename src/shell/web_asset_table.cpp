/*
 * Serves the embedded web assets. find_asset picks an entry by key, either through the table's
 * lookup function or by a linear scan. get_asset then decompresses that entry's brotli stream into
 * a buffer sized from its recorded decoded size. iterate_assets exposes every entry, and
 * script_hashes_for_page joins the table-wide script hashes with those listed for one page.
 */
#include "shell/web_asset_table.hpp"

#include <brotli/decode.h>

#include <memory>

namespace shell {
namespace {

// Lets unique_ptr destroy the decoder on every return path of decode_brotli, including the early
// failures.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

const AssetEntry* find_asset(const WebAssetTable& table, std::string_view key) {
  if (table.lookup != nullptr) {
    // An index past the end of the entry list counts as absent, not as an error.
    auto index = table.lookup(key);
    // The hash only proposes an entry; the key's bytes decide.
    if (!index || *index >= table.entries.size()) return nullptr;
    const auto& entry = table.entries[*index];
    return entry.key == key ? &entry : nullptr;
  }
  // Without a lookup function every entry is compared in order, and the first equal key wins.
  for (const auto& entry : table.entries) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream,
                                                       std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  // A zero hint falls back to 4096 bytes; the buffer then doubles as often as the decoder asks, so
  // 4096 grows to 8192, then 16384.
  std::vector<std::uint8_t> out(size_hint > 0 ? size_hint : 4096);
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  while (true) {
    std::size_t available_out = out.size() - written;
    // next_out is rebuilt from written on each pass because the resize below may move the buffer;
    // what was already written is kept by the resize.
    std::uint8_t* next_out = out.data() + written;
    auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                &available_out, &next_out, nullptr);
    // written is taken from where the decoder stopped, so it stays right whether the pass filled
    // the buffer or finished early.
    written = static_cast<std::size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ended before its end mark
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> get_asset(const WebAssetTable& table,
                                                   std::string_view key) {
  const auto* entry = find_asset(table, key);
  if (entry == nullptr) return std::nullopt;
  // One spare byte so a well-sized stream finishes without a second pass.
  return decode_brotli(entry->stream, entry->decoded_size + 1);
}

std::span<const AssetEntry> iterate_assets(const WebAssetTable& table) { return table.entries; }

std::vector<std::string> script_hashes_for_page(const WebAssetTable& table,
                                                std::string_view page_key) {
  // Table-wide hashes come first and a page's own are appended after them; a page with no entry
  // gets only the table-wide ones.
  std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
  if (auto it = table.page_script_hashes.find(page_key); it != table.page_script_hashes.end()) {
    hashes.insert(hashes.end(), it->second.begin(), it->second.end());
  }
  return hashes;
}

}  // namespace shell
