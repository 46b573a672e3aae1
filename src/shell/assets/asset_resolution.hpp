#pragma once
// How the shell answers the web view's request for a file of the page's origin.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "shell/assets/web_asset_table.hpp"

namespace shell {

struct ResolvedAsset {
  // The key that was served, for example "/new.html" for "/new".
  std::string key;
  // ".html" files as UTF-8 text, invalid sequences replaced by U+FFFD.
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// Resolves the path part of a request URL (no query, no fragment): one trailing "/" removed,
// percent-decoded, "" taken as "index.html", then the first of path, path + ".html",
// path + "/index.html" and "fallback.html" that decodes. The error "asset not found" otherwise.
platform::Expected<ResolvedAsset> resolve_asset_request(const WebAssetTable& table,
                                                        std::string_view request_path);

// "%XX" with two hex digits becomes that byte; anything else stays as it is.
std::string percent_decode(std::string_view text);

// The type by the key's extension for ".svg", for content that shows no type of its own and for
// text; otherwise the type the content shows (PNG, JPEG, fonts and the like by magic numbers).
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::vector<std::uint8_t> to_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace shell
