/*
 * Serves five file operations on a single path. scoped_arguments works out the absolute path that
 * the permission authority judges. call then works on the one path in env.paths instead of
 * re-reading the payload. System failures become refusals carrying the OS message and error
 * number.
 */
#include "shell/fs_service.hpp"

#include "shell/atomic_file.hpp"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace shell {
namespace {

namespace fs = std::filesystem;

std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}
std::string os_error(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// Unlisted operations give no scoped arguments and answer not_supported from call.
bool provided(const std::string& operation) {
  return operation == "exists" || operation == "mkdir" || operation == "read_dir" ||
         operation == "read_text_file" || operation == "write_text_file";
}

// The absolute path a call names: "path" joined to its base directory when "baseDir" is
// "AppLocalData", else "path" as it stands, which must then be absolute.
platform::Expected<fs::path> named_path(const std::string& operation, const nlohmann::json& payload,
                                        const AppHandle& app) {
  if (!payload.is_object())
    return platform::make_error(
        argument_error(operation, "path", "the arguments are not a JSON object"));
  auto it = payload.find("path");
  if (it == payload.end() || !it->is_string())
    return platform::make_error(argument_error(operation, "path", "expected a string"));
  const auto& text = it->get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos)
    return platform::make_error(argument_error(operation, "path", "holds a NUL character"));

  auto base = payload.find("baseDir");
  // A missing or null baseDir means the path must stand on its own as absolute.
  if (base == payload.end() || base->is_null()) {
    if (!fs::path(text).is_absolute())
      return platform::make_error(
          argument_error(operation, "path", "must be absolute without a base directory"));
    return fs::path(text);
  }
  if (!base->is_string() || base->get_ref<const std::string&>() != "AppLocalData")
    return platform::make_error(argument_error(operation, "baseDir", "unsupported base directory"));
  auto dir = app.local_data_dir();
  // A failure to find the local data directory is passed on as the call's error.
  if (!platform::has_value(dir)) return std::get<platform::Error>(dir);
  // "" names the directory itself.
  return text.empty() ? std::get<fs::path>(dir) : std::get<fs::path>(dir) / fs::path(text);
}

CallAnswer path_exists(const fs::path& p) {
  struct stat st {};
  // stat follows symlinks, so a dangling link answers false. Any stat failure, including a
  // permission error, answers false rather than an error.
  return nlohmann::json(::stat(p.c_str(), &st) == 0);
}

CallAnswer make_directory(const fs::path& p) {
  // The parent must already exist. An existing directory fails with EEXIST, and the 0777 mode is
  // reduced by the process umask.
  if (::mkdir(p.c_str(), 0777) != 0)
    return refuse("failed to create directory " + p.string() + ": " + os_error(errno));
  return nlohmann::json(nullptr);
}

CallAnswer list_directory(const fs::path& p) {
  std::error_code ec;
  fs::directory_iterator it(p, ec);
  if (ec) return refuse("failed to read directory " + p.string() + ": " + os_error(ec));
  auto entries = nlohmann::json::array();
  // The error-code overloads keep directory failures out of exceptions.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return refuse("failed to read directory " + p.string() + ": " + os_error(ec));
    // The entry itself, not what a symbolic link points to.
    std::error_code type_ec;
    // type_ec is not checked. An entry whose type cannot be read reports all three flags false.
    const auto type = it->symlink_status(type_ec).type();
    entries.push_back({{"name", it->path().filename().string()},
                       {"isDirectory", type == fs::file_type::directory},
                       {"isFile", type == fs::file_type::regular},
                       {"isSymlink", type == fs::file_type::symlink}});
  }
  // Checked again after the loop in case the failing increment also ended it.
  if (ec) return refuse("failed to read directory " + p.string() + ": " + os_error(ec));
  return entries;
}

CallAnswer read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return refuse("failed to open file " + p.string() + ": " + os_error(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return refuse("failed to read file " + p.string() + ": " + os_error(errno));
  // The page decodes the bytes itself.
  auto out = nlohmann::json::array();
  out.get_ref<nlohmann::json::array_t&>().reserve(bytes.size());
  // unsigned char keeps bytes of 0x80 and above positive: 0xE9 becomes 233, not -23.
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

CallAnswer write_text_file(const std::string& operation, const fs::path& p,
                           const nlohmann::json& payload) {
  auto it = payload.find("contents");
  if (it == payload.end() || !it->is_string())
    return refuse(argument_error(operation, "contents", "expected a string"));
  // A returned value is taken as the failure message. An empty result means the file was replaced.
  if (auto failure = replace_file_atomically(p, it->get_ref<const std::string&>()))
    return refuse(*failure);
  return nlohmann::json(nullptr);
}

class FsService : public Service {
 public:
  platform::Expected<ScopedArguments> scoped_arguments(const std::string& operation,
                                                       const nlohmann::json& payload,
                                                       const AppHandle& app) override {
    // Returning empty arguments still lets the grant judge the call. The refusal for an unknown
    // operation then comes from call.
    if (!provided(operation)) return ScopedArguments{};
    auto path = named_path(operation, payload, app);
    if (!platform::has_value(path)) return std::get<platform::Error>(path);
    return ScopedArguments{{std::get<fs::path>(std::move(path))}, std::nullopt};
  }

  CallAnswer call(const std::string& operation, const nlohmann::json& payload,
                  ServiceEnv& env) override {
    // Exactly one admitted path is required. When the grant has no scope for the call, this is the
    // unresolved named path.
    if (!provided(operation) || env.paths.size() != 1)
      return not_supported("plugin:fs|" + operation);
    const auto& p = env.paths.front();
    if (operation == "exists") return path_exists(p);
    if (operation == "mkdir") return make_directory(p);
    if (operation == "read_dir") return list_directory(p);
    if (operation == "read_text_file") return read_bytes(p);
    // Only write_text_file remains of the provided operations at this point.
    return write_text_file(operation, p, payload);
  }
};

}  // namespace

std::shared_ptr<Service> make_fs_service() { return std::make_shared<FsService>(); }

}  // namespace shell
