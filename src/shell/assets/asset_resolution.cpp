/*
 * Turns a request path from the web view into an embedded asset: the path is trimmed and
 * percent-decoded, up to four keys are tried against the asset table in order, and the first hit
 * is decoded and typed. Types come from magic numbers where the bytes show one, else from the
 * key's extension, and HTML bodies are repaired to valid UTF-8.
 */
#include "shell/assets/asset_resolution.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/unicode.hpp"

namespace shell {
namespace {

// The digit's value from 0 to 15, or -1 for any other character, which percent_decode takes as the
// sign that a '%' starts no escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the last path segment counts, so a dot in a directory name is ignored: "/v1.2/readme" gives
// "" and "/img/Logo.PNG" gives "png".
std::string lower_extension(std::string_view key) {
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return platform::ascii_lower(name.substr(dot + 1));
}

std::string type_by_extension(std::string_view key) {
  struct Mapping {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Mapping, 26> types = {{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"cjs", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"xml", "application/xml"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
  }};
  auto ext = lower_extension(key);
  for (const auto& mapping : types) {
    if (mapping.extension == ext) return std::string(mapping.type);
  }
  return "application/octet-stream";
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic,
                 std::size_t offset = 0) {
  // Too short to hold the magic at that offset is a plain no, which keeps std::equal inside the
  // span.
  if (bytes.size() < offset + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), bytes.begin() + offset,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Binary formats by their magic numbers; text shows no type here.
std::optional<std::string> type_by_content(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with(bytes, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return "image/gif";
  if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) return "image/webp";
  if (starts_with(bytes, "ftypavif"sv, 4)) return "image/avif";
  if (starts_with(bytes, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with(bytes, "wOFF"sv)) return "font/woff";
  if (starts_with(bytes, "wOF2"sv)) return "font/woff2";
  if (starts_with(bytes, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with(bytes, "OTTO"sv)) return "font/otf";
  if (starts_with(bytes, "%PDF-"sv)) return "application/pdf";
  if (starts_with(bytes,
                  "\x00"
                  "asm"sv))
    return "application/wasm";
  if (starts_with(bytes, "\x1f\x8b"sv)) return "application/gzip";
  if (starts_with(bytes, "PK\x03\x04"sv)) return "application/zip";
  return std::nullopt;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' is an escape only when two hex digits follow: "%2F" becomes 2 * 16 + 15 = 47, the byte
    // '/', while "%G1" or a trailing "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::uint8_t> to_valid_utf8(std::span<const std::uint8_t> bytes) {
  const std::string text = platform::to_valid_utf8(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return {text.begin(), text.end()};
}

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes) {
  if (lower_extension(key) == "svg") return type_by_extension(key);
  // Magic numbers beat the extension, so "/photo.png" holding JPEG bytes is served as image/jpeg;
  // text formats show none and keep the extension's type, "/app.js" giving text/javascript.
  if (auto shown = type_by_content(bytes)) return *shown;
  return type_by_extension(key);
}

platform::Expected<ResolvedAsset> resolve_asset_request(const WebAssetTable& table,
                                                        std::string_view request_path) {
  // Only one trailing slash goes: "/docs/" becomes "/docs", and "/" becomes "", which then means
  // index.html.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    // Table keys carry one leading slash, added back below, so a single leading slash is stripped
    // here rather than doubled.
    path.erase(0, 1);
  }
  // The last resort is the shell with root-absolute script paths: "index.html" names its scripts
  // relative to itself, which from a deep route such as "/project/x/editor" resolve under that
  // route and would be answered with a page.
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                 "fallback.html"};
  // Worked case: "/new" tries "/new", "/new.html", "/new/index.html" and "/fallback.html" in that
  // order and serves the first key the table can decode.
  for (const auto& candidate : candidates) {
    auto key = "/" + candidate;
    auto bytes = get_asset(table, key);
    if (!bytes) continue;
    ResolvedAsset asset;
    asset.content_type = content_type_for(key, *bytes);
    // Only keys ending in ".html" get their text repaired; a candidate such as "/page" is served
    // as stored even when it holds HTML.
    asset.body = key.ends_with(".html") ? to_valid_utf8(*bytes) : std::move(*bytes);
    asset.key = std::move(key);
    return asset;
  }
  return platform::make_error("asset not found");
}

}  // namespace shell
