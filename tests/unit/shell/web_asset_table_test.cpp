/*
 * Checks the embedded web asset table against the fixture site on disk. site_files reads every
 * file into a map keyed as the table keys it, "/" plus the path relative to the site. The tests
 * then compare each decoded entry with those bytes, the key order, the sharing of compressed
 * streams between identical files, and the script hashes against SHA-256 of each .js file. They
 * also check that lookup is exact on the key and that damaged streams give no value rather than
 * partial bytes.
 */
#include "shell/assets/web_asset_table.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "fixture_assets.hpp"

namespace {

namespace fs = std::filesystem;

// KELVO_FIXTURES_DIR comes from the build, so the test reads the same files the table was built
// from.
const fs::path site = fs::path(KELVO_FIXTURES_DIR) / "assets" / "site";

// Reads in binary mode, so bytes compare exactly with no newline translation.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every file of the fixture site by its key, read from disk.
std::map<std::string, std::string> site_files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    if (!entry.is_regular_file()) continue;
    // generic_string uses forward slashes on every platform, e.g. site/_app/env.js becomes
    // "/_app/env.js".
    files["/" + fs::relative(entry.path(), site).generic_string()] = read_bytes(entry.path());
  }
  return files;
}

// Produces a CSP source expression. SHA-256 gives 32 bytes, and Base64 of 32 bytes is 44
// characters ending in one "=". EVP_EncodeBlock adds a NUL, which fits in 64 bytes. With
// "'sha256-" and the closing quote the result is 53 characters, the length checked below.
std::string script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded)) + "'";
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(WebAssetTable, EveryFixtureFileIsFoundAndDecodesToItsBytes) {
  const auto table = fixture_assets::table();
  const auto files = site_files();
  // Equal counts, together with every disk key being found, mean the table holds no extra entries.
  ASSERT_EQ(shell::iterate_assets(table).size(), files.size());
  for (const auto& [key, bytes] : files) {
    auto decoded = shell::get_asset(table, key);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_TRUE(as_text(*decoded) == bytes) << key;
  }
}

TEST(WebAssetTable, IteratesInKeyOrderWithTheStoredStreams) {
  const auto table = fixture_assets::table();
  std::vector<std::string> keys;
  for (const auto& entry : shell::iterate_assets(table)) {
    keys.emplace_back(entry.key);
    auto decoded = shell::decode_brotli(entry.stream);
    ASSERT_TRUE(decoded.has_value()) << entry.key;
    // decoded_size is a stored value, so it is checked against the real decompressed length of
    // each stream.
    EXPECT_EQ(decoded->size(), entry.decoded_size) << entry.key;
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // "/_app/env.js" is expected first because "_" sorts before the lowercase letters that begin the
  // other top-level names.
  EXPECT_EQ(keys.front(), "/_app/env.js");
}

TEST(WebAssetTable, IdenticalFilesShareOneStream) {
  const auto table = fixture_assets::table();
  const auto* index = shell::find_asset(table, "/index.html");
  const auto* page_new = shell::find_asset(table, "/new.html");
  const auto* profile = shell::find_asset(table, "/profile.html");
  const auto* fallback = shell::find_asset(table, "/fallback.html");
  ASSERT_TRUE(index && page_new && profile && fallback);
  // Sharing is checked by comparing data pointers, not contents: the three equal pages point at
  // one stream, while fallback.html has a stream of its own.
  EXPECT_EQ(index->stream.data(), page_new->stream.data());
  EXPECT_EQ(index->stream.data(), profile->stream.data());
  EXPECT_NE(index->stream.data(), fallback->stream.data());
}

TEST(WebAssetTable, ScriptHashesAreTheSha256OfEveryScript) {
  const auto table = fixture_assets::table();
  // A multiset keeps duplicates, so two scripts with equal bytes would each still count.
  std::multiset<std::string> expected;
  for (const auto& [key, bytes] : site_files()) {
    if (key.ends_with(".js")) expected.insert(script_hash(bytes));
  }
  ASSERT_EQ(expected.size(), 3u);  // env.js, the entry script and the large route module
  std::multiset<std::string> actual(table.script_hashes.begin(), table.script_hashes.end());
  EXPECT_EQ(actual, expected);
  for (const auto& hash : table.script_hashes) EXPECT_EQ(hash.size(), 53u) << hash;
  // With no page-specific hashes set, a page gets exactly the table-wide list.
  auto for_page = shell::script_hashes_for_page(table, "/index.html");
  EXPECT_EQ(std::multiset<std::string>(for_page.begin(), for_page.end()), expected);
}

TEST(WebAssetTable, PageHashesAreAddedToThoseOfThePage) {
  auto table = fixture_assets::table();
  table.page_script_hashes["/index.html"] = {"'sha256-page'"};
  // The three table-wide hashes plus the one for index.html give 4. new.html shares index.html's
  // bytes but not its page hashes, so it stays at 3.
  EXPECT_EQ(shell::script_hashes_for_page(table, "/index.html").size(), 4u);
  EXPECT_EQ(shell::script_hashes_for_page(table, "/new.html").size(), 3u);
}

TEST(WebAssetTable, AKeyNotInTheTableIsAbsent) {
  const auto table = fixture_assets::table();
  // Lookup is exact: a missing leading slash, a change of case, a trailing slash or space, a
  // doubled slash, a directory and a newline all miss.
  for (const char* key : {"/nope", "index.html", "/INDEX.HTML", "/index.htm", "/index.html/",
                          "/index.html ", "//index.html", "/", "", "/_app", "/_app/env.js\n",
                          "/brand/logo.svgz", "/assets/pattern-dark.png"}) {
    EXPECT_EQ(shell::find_asset(table, key), nullptr) << key;
    EXPECT_FALSE(shell::get_asset(table, key).has_value()) << key;
  }
  // A key with a NUL byte is not cut short at it.
  EXPECT_FALSE(shell::get_asset(table, std::string("/index.html\0x", 13)).has_value());
}

// Each case builds a one-entry table by hand around a damaged stream, so only the decoder decides.
TEST(WebAssetTable, AStreamThatFailsOrEndsEarlyIsAbsent) {
  const auto fixture = fixture_assets::table();
  const auto* script = shell::find_asset(fixture, "/_app/immutable/nodes/7.Dk2mQe9L.js");
  ASSERT_NE(script, nullptr);
  const auto whole = script->stream;
  const std::vector<std::uint8_t> garbage(64, 0xff);
  const std::vector<std::uint8_t> empty;

  struct Case {
    const char* name;
    std::span<const std::uint8_t> stream;
  };
  // first(n) makes a prefix view of the real compressed stream, so the data is truncated but
  // otherwise valid.
  const Case cases[] = {
      {"cut in half", whole.first(whole.size() / 2)},
      {"last byte missing", whole.first(whole.size() - 1)},
      {"garbage", garbage},
      {"empty", empty},
  };
  for (const auto& c : cases) {
    shell::WebAssetTable table;
    table.entries.push_back(
        shell::AssetEntry{.key = "/app.js", .stream = c.stream, .decoded_size = 600132});
    EXPECT_FALSE(shell::get_asset(table, "/app.js").has_value()) << c.name;
  }
  shell::WebAssetTable table;
  // A hint of 0 is wrong, yet decoding still yields every byte.
  table.entries.push_back(shell::AssetEntry{.key = "/app.js", .stream = whole, .decoded_size = 0});
  auto decoded = shell::get_asset(table, "/app.js");
  ASSERT_TRUE(decoded.has_value()) << "a wrong size hint only costs time";
  EXPECT_EQ(decoded->size(), 600132u);
}

}  // namespace
