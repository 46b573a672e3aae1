/*
 * Finds an embedded asset by key and decodes its Brotli stream on each request. Lookup goes
 * through the table's perfect hash when one is set, else a linear scan; decoding draws its working
 * memory from a per-thread pool of reused blocks, which the decoder reaches through the allocation
 * callbacks take_block and give_block.
 */
#include "shell/assets/web_asset_table.hpp"

#include <brotli/decode.h>

#include <cstdlib>
#include <memory>

namespace shell {
namespace {

// The decoder's memory, kept per thread from one decode to the next: every request decodes
// again, and fresh blocks for its ring buffer and tables would cost a page fault per page.
class SpareBlocks {
 public:
  SpareBlocks() = default;
  SpareBlocks(const SpareBlocks&) = delete;
  SpareBlocks& operator=(const SpareBlocks&) = delete;
  ~SpareBlocks() {
    for (const auto& block : spare_) std::free(block.data);
    for (const auto& block : lent_) std::free(block.data);
  }

  // The smallest spare block that holds size bytes, else a new one.
  void* take(std::size_t size) {
    auto best = spare_.end();
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
      if (it->size >= size && (best == spare_.end() || it->size < best->size)) best = it;
    }
    // A reused block keeps its own recorded size, which may exceed the request, so later best-fit
    // choices see its true capacity.
    Block block{nullptr, size};
    if (best != spare_.end()) {
      block = *best;
      spare_.erase(best);
    } else {
      block.data = std::malloc(size);
      // An allocation failure reaches the decoder as null, and nothing is recorded as lent.
      if (block.data == nullptr) return nullptr;
    }
    lent_.push_back(block);
    return block.data;
  }

  void give(void* data) {
    for (auto it = lent_.begin(); it != lent_.end(); ++it) {
      if (it->data != data) continue;
      spare_.push_back(*it);
      lent_.erase(it);
      // A bounded set: the oldest goes first.
      if (spare_.size() > kKept) {
        std::free(spare_.front().data);
        spare_.erase(spare_.begin());
      }
      return;
    }
  }

 private:
  // At most this many blocks wait for reuse per thread; lent blocks are not counted.
  static constexpr std::size_t kKept = 16;
  struct Block {
    void* data;
    std::size_t size;
  };
  std::vector<Block> lent_;
  std::vector<Block> spare_;
};

SpareBlocks& spare_blocks() {
  // One pool per thread, so decodes on different threads share no state and need no lock; its
  // blocks are freed when the thread ends.
  thread_local SpareBlocks blocks;
  return blocks;
}

// The opaque pointer Brotli passes is unused, since the pool is found through the thread instead.
void* take_block(void*, std::size_t size) { return spare_blocks().take(size); }
void give_block(void*, void* data) {
  if (data != nullptr) spare_blocks().give(data);
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

const AssetEntry* find_asset(const WebAssetTable& table, std::string_view key) {
  if (table.lookup != nullptr) {
    auto index = table.lookup(key);
    // The hash only proposes an entry; the key's bytes decide.
    if (!index || *index >= table.entries.size()) return nullptr;
    const auto& entry = table.entries[*index];
    return entry.key == key ? &entry : nullptr;
  }
  for (const auto& entry : table.entries) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream,
                                                       std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(take_block, give_block, nullptr));
  if (!decoder) return std::nullopt;
  // A zero hint starts at 4096 bytes; the buffer then doubles each time the decoder runs out of
  // room, 4096 to 8192 to 16384.
  std::vector<std::uint8_t> out(size_hint > 0 ? size_hint : 4096);
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  while (true) {
    // The output position is recomputed from written on every pass because resizing may have moved
    // the buffer.
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                &available_out, &next_out, nullptr);
    written = static_cast<std::size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success trims the spare capacity, so a hint of 1001 for a 1000-byte file ends with
        // exactly 1000 bytes.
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
  // Global hashes come first, then the page's own; duplicates are kept, and a page with no entry
  // gets the global list alone.
  std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
  if (auto it = table.page_script_hashes.find(page_key); it != table.page_script_hashes.end()) {
    hashes.insert(hashes.end(), it->second.begin(), it->second.end());
  }
  return hashes;
}

}  // namespace shell
