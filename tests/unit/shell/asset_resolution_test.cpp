/*
 * Tests the shell's lookup of embedded assets against a fixture table. A request path is
 * percent-decoded and mapped to a key, with the index page, a ".html" suffix and a fallback page
 * as the options. The tests also cover how content types are chosen and how page bytes are turned
 * into valid UTF-8. Each resolved asset's body must equal get_asset for the key it was served
 * from.
 */
#include "shell/assets/asset_resolution.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixture_assets.hpp"

namespace {

// Copies the text into the byte vector that content_type_for and to_valid_utf8 take.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(AssetResolution, RequestsResolveInTheShellsOrder) {
  const auto table = fixture_assets::table();
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // "/" and "" give the index page. An existing key is served as it is. A name gets ".html" added,
  // with a trailing slash dropped. Anything else gets the fallback page. Decoding comes before
  // lookup, so "%5F" reaches "_app", and plain or encoded ".." segments match no key.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/new", "/new.html", "text/html"},
      {"/new/", "/new.html", "text/html"},
      {"/profile", "/profile.html", "text/html"},
      {"/project/abc/editor", "/fallback.html", "text/html"},
      {"/project/abc/editor/script-1", "/fallback.html", "text/html"},
      // Not embedded: the dark background gets the page, not a picture.
      {"/assets/pattern-dark.png", "/fallback.html", "text/html"},
      {"/%5Fapp/env.js", "/_app/env.js", "text/javascript"},
      {"/_app/immutable/entry/start%2EBq7Zr2Xa.js", "/_app/immutable/entry/start.Bq7Zr2Xa.js",
       "text/javascript"},
      {"/_app/version.json", "/_app/version.json", "application/json"},
      {"/_app/immutable/assets/0.Ck3fIxt1.css", "/_app/immutable/assets/0.Ck3fIxt1.css",
       "text/css"},
      {"/assets/launch.png", "/assets/launch.png", "image/png"},
      {"/brand/logo.svg", "/brand/logo.svg", "image/svg+xml"},
      {"/_app", "/fallback.html", "text/html"},
      {"/no/such", "/fallback.html", "text/html"},
      {"/project", "/fallback.html", "text/html"},
      {"/fallback", "/fallback.html", "text/html"},
      {"/assets/%C3%BCber%20%22notes%22.txt",
       "/assets/\xC3\xBC"
       "ber \"notes\".txt",
       "text/plain"},
      // Only the embedded table is ever read: no way to a file on disk.
      {"/../../etc/passwd", "/fallback.html", "text/html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/fallback.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto resolved = shell::resolve_asset_request(table, c.request);
    ASSERT_TRUE(resolved) << c.request;
    const auto& asset = *resolved;
    EXPECT_EQ(asset.key, c.served) << c.request;
    EXPECT_EQ(asset.content_type, c.type) << c.request;
    // Checks that the body is the stored content of the served key, not just that the key and type
    // match.
    EXPECT_EQ(asset.body, shell::get_asset(table, c.served).value()) << c.request;
  }
}

TEST(AssetResolution, NothingToServeIsAssetNotFound) {
  const shell::WebAssetTable empty;
  // With an empty table the fallback page is missing too, so every request fails with the same
  // error.
  for (const char* request : {"/", "/index.html", "/new", "/project/abc"}) {
    auto resolved = shell::resolve_asset_request(empty, request);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), "asset not found");
  }
}

TEST(AssetResolution, PercentDecoding) {
  struct Case {
    const char* in;
    std::string out;
  };
  // Bad escapes are kept as literal text: a lone "%", "%5" with only one digit, and "%zz" with
  // non-hex digits. In "%%5F" the first '%' stays and the rest decodes. Hex digits may be either
  // case, and "%00" gives a NUL byte, so out is a std::string with an explicit length.
  const Case cases[] = {
      {"%5F", "_"},
      {"%5f", "_"},
      {"a%20b", "a b"},
      {"%2F", "/"},
      {"%", "%"},
      {"%5", "%5"},
      {"%zz", "%zz"},
      {"%%5F", "%_"},
      {"100%", "100%"},
      {"%00", std::string(1, '\0')},
      {"%E2%9C%A6", "\xE2\x9C\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::percent_decode(c.in), c.out) << c.in;
}

TEST(AssetResolution, ContentTypeByContentUnlessSvgOrText) {
  const std::string png = "\x89PNG\r\n\x1a\n rest";
  struct Case {
    const char* key;
    std::string content;
    const char* type;
  };
  // An .svg key is always typed by its extension. Otherwise a recognizable content signature wins,
  // then the extension, matched without regard to case ("app.JS"), and last
  // application/octet-stream.
  const Case cases[] = {
      {"/picture.txt", png, "image/png"},   // the content shows its type
      {"/logo.svg", png, "image/svg+xml"},  // .svg always by extension
      {"/logo.svg", "<svg/>", "image/svg+xml"},
      {"/picture.png", "not a picture", "image/png"},  // no type shown: extension
      {"/app.JS", "export{}", "text/javascript"},
      {"/font.woff2", "wOF2....", "font/woff2"},
      {"/photo", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/data.bin", "plain", "application/octet-stream"},
      {"/noextension", "plain", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::content_type_for(c.key, bytes(c.content)), c.type) << c.key;
  }
}

TEST(AssetResolution, PagesBecomeTextWithInvalidSequencesReplaced) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // Each maximal ill-formed subpart becomes one U+FFFD, the same units next_utf8 steps by: a
  // cut-off sequence gives one, and a surrogate gives three.
  const Case cases[] = {
      {"Kelvo \xE2\x9C\xA6 ok", "Kelvo \xE2\x9C\xA6 ok"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xE2\x9C", fffd},                               // a sequence cut short is one replacement
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
      {"\xC0\xAF", fffd + fffd},                        // an overlong form
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::to_valid_utf8(bytes(c.in)), bytes(c.out)) << c.in;
  }
}

}  // namespace
