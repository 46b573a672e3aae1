// Turns a front-end output directory into an embedded asset table: one Brotli stream per
// distinct file (in a blob file that the assembler includes), the script hashes of the ".js"
// files, a gperf perfect hash over the keys, and C++ that builds a shell::WebAssetTable.
//
// asset_generator --input DIR --output DIR --prefix NAME --function NS::NAME --gperf PATH
//                 [--header FILE] [--require-input]
//
// Re-running is cheap: when the directory's listing (paths, sizes, times) and the options are
// those of the last run, nothing is touched; otherwise only changed outputs are rewritten.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Bump when the outputs' form changes, so old outputs are not kept by the stamp.
constexpr const char* generator_format = "kelvo-assets 1";

struct Options {
  fs::path input;
  fs::path output;
  std::string prefix;
  std::string function;
  fs::path gperf;
  std::optional<fs::path> header;
  bool require_input = false;
};

struct Asset {
  std::string key;
  fs::path file;
  std::string content;
  std::size_t stream = 0;  // index into the distinct streams
};

struct Stream {
  std::string digest;  // SHA-256 of the file's bytes, raw
  const std::string* content = nullptr;
  std::string compressed;
  std::size_t offset = 0;
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--input") {
      options.input = value();
    } else if (arg == "--output") {
      options.output = value();
    } else if (arg == "--prefix") {
      options.prefix = value();
    } else if (arg == "--function") {
      options.function = value();
    } else if (arg == "--gperf") {
      options.gperf = value();
    } else if (arg == "--header") {
      options.header = fs::path(value());
    } else if (arg == "--require-input") {
      options.require_input = true;
    } else {
      fail("unknown argument " + arg);
    }
  }
  if (options.input.empty() || options.output.empty() || options.prefix.empty() ||
      options.function.empty() || options.gperf.empty()) {
    fail(
        "usage: asset_generator --input DIR --output DIR --prefix NAME --function NS::NAME "
        "--gperf PATH [--header FILE] [--require-input]");
  }
  return options;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) fail("cannot read " + path.string());
  return content.str();
}

std::optional<std::string> read_if_exists(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return read_file(path);
}

// Leaves an unchanged file alone, so nothing that depends on it is rebuilt.
void write_if_changed(const fs::path& path, const std::string& content) {
  if (read_if_exists(path) == content) return;
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

std::string sha256(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    fail("SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string brotli(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// The files of the directory, keyed "/" + relative path, in key order.
std::vector<Asset> list_assets(const fs::path& root) {
  std::vector<Asset> assets;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_regular_file()) continue;
    // Lexical: a file that is a symlink keeps its own name, not its target's.
    auto relative = it->path().lexically_relative(root).generic_string();
    assets.push_back(Asset{.key = "/" + relative, .file = it->path(), .content = {}});
  }
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  return assets;
}

// What decides whether the outputs are current: the options, this program, and every file's
// and directory's path, size and modification time.
std::string fingerprint(const Options& options, int argc, char** argv) {
  std::ostringstream out;
  out << generator_format << '\n';
  for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  std::error_code error;
  auto self = fs::last_write_time("/proc/self/exe", error);
  if (!error) out << "generator " << self.time_since_epoch().count() << '\n';
  if (!fs::is_directory(options.input)) {
    out << "no input\n";
    return out.str();
  }
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(options.input);
       it != fs::recursive_directory_iterator(); ++it) {
    // A broken symlink has no time or size; it is listed by name and skipped as an asset.
    std::error_code ignored;
    std::ostringstream line;
    line << it->path().generic_string() << ' '
         << it->last_write_time(ignored).time_since_epoch().count();
    if (it->is_regular_file(ignored)) line << ' ' << it->file_size(ignored);
    lines.push_back(line.str());
  }
  std::sort(lines.begin(), lines.end());
  for (const auto& line : lines) out << line << '\n';
  return out.str();
}

// A C or C++ string literal holding exactly these bytes.
std::string c_literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void run_gperf(const fs::path& gperf, const fs::path& input, const fs::path& output) {
  std::string program = gperf.string();
  std::string out_arg = "--output-file=" + output.string();
  std::string in_arg = input.string();
  std::array<char*, 4> args = {program.data(), out_arg.data(), in_arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) {
    fail("cannot start " + program);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("cannot wait for " + program);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(program + " failed");
}

std::string gperf_input(const Options& options, const std::vector<Asset>& assets) {
  const auto& p = options.prefix;
  std::ostringstream out;
  out << "%language=ANSI-C\n"
      << "%readonly-tables\n"
      << "%struct-type\n"
      << "%compare-lengths\n"
      // Compared by length and bytes: a key is a view, not a NUL-terminated string.
      << "%compare-strncmp\n"
      << "%define slot-name key\n"
      << "%define initializer-suffix ,-1\n"
      << "%define hash-function-name " << p << "_hash\n"
      << "%define lookup-function-name " << p << "_lookup\n"
      << "%define word-array-name " << p << "_words\n"
      << "%{\n#include <stddef.h>\n#include <string.h>\n%}\n"
      << "struct " << p << "_key { const char* key; int index; };\n"
      << "%%\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << c_literal(assets[i].key) << ", " << i << '\n';
  }
  out << "%%\n";
  return out.str();
}

std::string blob_source(const Options& options, const fs::path& blob,
                        const std::string& blob_bytes) {
  const auto& p = options.prefix;
  const auto path = blob.string();
  if (path.find_first_of("\"\\\n") != std::string::npos) {
    fail("the output path must not hold quotes, backslashes or line breaks: " + path);
  }
  const std::vector<std::string> lines = {
      ".section .rodata",
      ".global " + p + "_blob",
      ".hidden " + p + "_blob",
      ".type " + p + "_blob, @object",
      ".balign 16",
      p + "_blob:",
      ".incbin \"" + path + "\"",
      ".byte 0",
      ".previous",
  };
  std::ostringstream out;
  // The digest makes this file change whenever the blob does, so it is assembled again.
  out << "/* Generated by asset_generator; do not edit. Blob SHA-256 " << base64(sha256(blob_bytes))
      << " */\n__asm__(";
  for (const auto& line : lines) out << "\n    " << c_literal(line + "\n");
  out << ");\n";
  return out.str();
}

std::pair<std::string, std::string> split_function(const std::string& qualified) {
  auto colons = qualified.rfind("::");
  if (colons == std::string::npos) return {"", qualified};
  return {qualified.substr(0, colons), qualified.substr(colons + 2)};
}

std::string data_source(const Options& options, const std::vector<Asset>& assets,
                        const std::vector<Stream>& streams,
                        const std::vector<std::string>& hashes) {
  const auto& p = options.prefix;
  auto [space, name] = split_function(options.function);
  std::ostringstream out;
  out << "// Generated by asset_generator from " << options.input.generic_string()
      << "; do not edit.\n"
      << "#include <cstddef>\n#include <optional>\n#include <string_view>\n\n"
      << "#include \"shell/assets/web_asset_table.hpp\"\n\n";
  if (!assets.empty()) {
    out << "extern \"C\" {\n"
        << "struct " << p << "_key { const char* key; int index; };\n"
        << "const struct " << p << "_key* " << p << "_lookup(const char* str, size_t len);\n"
        << "__attribute__((visibility(\"hidden\"))) extern const unsigned char " << p
        << "_blob[];\n"
        << "}\n\n";
  }
  out << "namespace {\n\n";
  if (!assets.empty()) {
    out << "struct Placement {\n  std::string_view key;\n  std::size_t offset;\n"
        << "  std::size_t length;\n  std::size_t decoded_size;\n};\n\n"
        << "constexpr Placement placements[] = {\n";
    for (const auto& asset : assets) {
      const auto& stream = streams[asset.stream];
      out << "    {" << c_literal(asset.key) << ", " << stream.offset << ", "
          << stream.compressed.size() << ", " << asset.content.size() << "},\n";
    }
    out << "};\n\n"
        << "std::optional<std::size_t> lookup(std::string_view key) {\n"
        << "  const auto* hit = " << p << "_lookup(key.data(), key.size());\n"
        << "  if (hit == nullptr || hit->index < 0) return std::nullopt;\n"
        << "  return static_cast<std::size_t>(hit->index);\n}\n\n";
  }
  if (!hashes.empty()) {
    out << "constexpr std::string_view script_hashes[] = {\n";
    for (const auto& hash : hashes) out << "    " << c_literal(hash) << ",\n";
    out << "};\n\n";
  }
  out << "}  // namespace\n\n";
  if (!space.empty()) out << "namespace " << space << " {\n\n";
  out << "shell::WebAssetTable " << name << "() {\n"
      << "  shell::WebAssetTable table;\n";
  if (!assets.empty()) {
    out << "  table.entries.reserve(std::size(placements));\n"
        << "  for (const auto& placement : placements) {\n"
        << "    table.entries.push_back(shell::AssetEntry{\n"
        << "        .key = placement.key,\n"
        << "        .stream = {" << p << "_blob + placement.offset, placement.length},\n"
        << "        .decoded_size = placement.decoded_size,\n"
        << "    });\n"
        << "  }\n"
        << "  table.lookup = &lookup;\n";
  }
  if (!hashes.empty()) {
    out << "  table.script_hashes.assign(std::begin(script_hashes), std::end(script_hashes));\n";
  }
  out << "  return table;\n}\n";
  if (!space.empty()) out << "\n}  // namespace " << space << "\n";
  return out.str();
}

std::string header_source(const Options& options) {
  auto [space, name] = split_function(options.function);
  std::ostringstream out;
  out << "#pragma once\n// Generated by asset_generator; do not edit.\n"
      << "#include \"shell/assets/web_asset_table.hpp\"\n\n";
  if (!space.empty()) out << "namespace " << space << " {\n";
  out << "shell::WebAssetTable " << name << "();\n";
  if (!space.empty()) out << "}  // namespace " << space << "\n";
  return out.str();
}

void compress_all(std::vector<Stream>& streams) {
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> errors;
  std::mutex errors_mutex;
  auto work = [&] {
    for (std::size_t i = next++; i < streams.size(); i = next++) {
      try {
        streams[i].compressed = brotli(*streams[i].content);
      } catch (...) {
        std::lock_guard lock(errors_mutex);
        errors.push_back(std::current_exception());
      }
    }
  };
  unsigned count = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                   static_cast<unsigned>(streams.size())));
  {
    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < count; ++i) workers.emplace_back(work);
  }
  if (!errors.empty()) std::rethrow_exception(errors.front());
}

void generate(const Options& options, int argc, char** argv) {
  fs::create_directories(options.output);
  const auto& p = options.prefix;
  const fs::path stamp = options.output / (p + ".stamp");
  const fs::path blob = options.output / (p + ".blob");
  const fs::path keys = options.output / (p + "_keys.gperf");
  const fs::path lookup = options.output / (p + "_lookup.c");
  const fs::path blob_c = options.output / (p + "_blob.c");
  const fs::path data = options.output / (p + "_data.cpp");

  bool have_input = fs::is_directory(options.input);
  if (!have_input && options.require_input) {
    fail("front-end output directory " + options.input.string() + " does not exist");
  }

  auto print = fingerprint(options, argc, argv);
  bool outputs_exist = fs::exists(data) && fs::exists(blob_c) && fs::exists(lookup) &&
                       (!options.header || fs::exists(*options.header));
  if (outputs_exist && read_if_exists(stamp) == print) return;

  std::vector<Asset> assets = have_input ? list_assets(options.input) : std::vector<Asset>{};
  std::vector<Stream> streams;
  std::map<std::string, std::size_t> by_digest;
  std::vector<std::string> hashes;
  for (auto& asset : assets) {
    asset.content = read_file(asset.file);
    auto digest = sha256(asset.content);
    auto [it, added] = by_digest.emplace(digest, streams.size());
    if (added)
      streams.push_back(
          Stream{.digest = digest, .content = &asset.content, .compressed = {}, .offset = 0});
    asset.stream = it->second;
    if (asset.key.ends_with(".js")) hashes.push_back("'sha256-" + base64(digest) + "'");
  }
  compress_all(streams);

  std::string blob_bytes;
  for (auto& stream : streams) {
    stream.offset = blob_bytes.size();
    blob_bytes += stream.compressed;
  }
  write_if_changed(blob, blob_bytes);
  write_if_changed(blob_c,
                   assets.empty() ? "/* No assets. */\n" : blob_source(options, blob, blob_bytes));
  if (assets.empty()) {
    write_if_changed(lookup, "/* No assets. */\n");
  } else {
    write_if_changed(keys, gperf_input(options, assets));
    fs::path fresh = lookup;
    fresh += ".new";
    run_gperf(options.gperf, keys, fresh);
    write_if_changed(lookup, read_file(fresh));
    fs::remove(fresh);
  }
  write_if_changed(data, data_source(options, assets, streams, hashes));
  if (options.header) write_if_changed(*options.header, header_source(options));
  write_if_changed(stamp, print);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    generate(parse_options(argc, argv), argc, argv);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "asset_generator: " << error.what() << '\n';
    return 1;
  }
}
