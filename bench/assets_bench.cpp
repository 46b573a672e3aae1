// The embedded asset table: decoding the largest asset (every request decodes again) and
// looking up keys. Measures whatever the build embedded; configure with
// -DKELVO_UI_DIR=tests/fixtures/assets/site for the fixture site and its 600 KB script.
#include <brotli/decode.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/assets/asset_resolution.hpp"
#include "shell/assets/embedded_assets.hpp"

namespace {

const shell::WebAssetTable& table() {
  static const auto assets = shell::embedded_asset_table();
  return assets;
}

const shell::AssetEntry* largest() {
  const auto entries = shell::iterate_assets(table());
  auto it = std::max_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.decoded_size < b.decoded_size;
  });
  return it == entries.end() ? nullptr : &*it;
}

void DecodeLargestAsset(benchmark::State& state) {
  const auto* entry = largest();
  if (entry == nullptr) {
    state.SkipWithError("no embedded assets");
    return;
  }
  const std::string key(entry->key);
  for (auto _ : state) {
    auto bytes = shell::get_asset(table(), key);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry->decoded_size));
  state.SetLabel(key + " " + std::to_string(entry->decoded_size) + " B from " +
                 std::to_string(entry->stream.size()) + " B");
}
BENCHMARK(DecodeLargestAsset)->Unit(benchmark::kMillisecond);

// The floor to compare with: libbrotli's one-shot decode of the same stream into a buffer made
// once.
void DecodeLargestAssetOneShot(benchmark::State& state) {
  const auto* entry = largest();
  if (entry == nullptr) {
    state.SkipWithError("no embedded assets");
    return;
  }
  std::vector<std::uint8_t> out(entry->decoded_size);
  for (auto _ : state) {
    std::size_t size = out.size();
    const auto result =
        BrotliDecoderDecompress(entry->stream.size(), entry->stream.data(), &size, out.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry->decoded_size) {
      state.SkipWithError("the stream does not decode");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry->decoded_size));
}
BENCHMARK(DecodeLargestAssetOneShot)->Unit(benchmark::kMillisecond);

void LookUpKey(benchmark::State& state) {
  std::vector<std::string> keys;
  for (const auto& entry : shell::iterate_assets(table())) keys.emplace_back(entry.key);
  keys.emplace_back("/project/abc/editor");  // absent keys cost a hash and a compare too
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shell::find_asset(table(), keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetLabel(std::to_string(keys.size()) + " keys");
}
BENCHMARK(LookUpKey);

void ResolveStartPage(benchmark::State& state) {
  for (auto _ : state) {
    auto resolved = shell::resolve_asset_request(table(), "/");
    benchmark::DoNotOptimize(resolved);
  }
}
BENCHMARK(ResolveStartPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
