/*
 * Finds a Python interpreter for running code. It first looks for the private install's
 * bin/python3 under HOME. If that is missing, it runs an installer found through an environment
 * variable, the source tree, or the executable's directory. As a last step it falls back to a
 * system python3 that answers --version. Installs are serialized by one process-wide mutex and the
 * interpreter is checked again under the lock, and every step reports through log lines.
 */
#include "zorvik/python_provisioning.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/child_process.hpp"
#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/path.hpp"
#include "platform/unicode.hpp"

#ifndef KELVO_SOURCE_DIR
#error "KELVO_SOURCE_DIR must name the source directory the program is built from"
#endif

namespace zorvik {

using platform::log_err;
using platform::log_out;

namespace {

// This path is relative to a base's python directory; installer_under joins it onto each base that
// is searched.
constexpr const char* kInstallerName = "linux/Miniforge3-25.3.0-3-Linux-x86_64.sh";

// Two callers that find the interpreter missing at once must not install into one directory.
std::mutex install_mutex;

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // A variable with invalid UTF-8 is treated as unset; a HOME like that sends the install to ".".
  if (value == nullptr || platform::find_invalid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Read afresh at every use: HOME may change between calls.
std::string install_dir() {
  // With HOME unset this is ./.zorvik_miniforge, relative to the current directory.
  return platform::join_path(env_text("HOME").value_or("."), ".zorvik_miniforge");
}

std::string interpreter_path(const std::string& install) {
  return platform::join_path(platform::join_path(install, "bin"), "python3");
}

std::string installer_under(const std::string& base) {
  return platform::join_path(platform::join_path(base, "python"), kInstallerName);
}

// Any entry whose metadata can be read, a directory too.
bool path_exists(const std::string& path) {
  // stat follows links, so a dangling link counts as missing.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> executable_dir() {
  std::error_code ec;
  // Any failure to read the link, or a path with no parent, skips the executable-relative search.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path().string();
}

std::optional<std::string> find_installer() {
  // The variable takes priority, but a path it names that does not exist falls through to the
  // other places.
  if (auto value = env_text("ZORVIK_MINIFORGE_INSTALLER")) {
    log_err("[ZorvikEngine][DEBUG] Checking ZORVIK_MINIFORGE_INSTALLER: " + *value);
    if (path_exists(*value)) return value;
  }
  const std::string source_default = installer_under(KELVO_SOURCE_DIR);
  log_err("[ZorvikEngine][DEBUG] Checking default path: " + source_default);
  if (path_exists(source_default)) return source_default;
  if (auto dir = executable_dir()) {
    const std::string beside = installer_under(*dir);
    log_err("[ZorvikEngine][DEBUG] Checking executable-relative path: " + beside);
    if (path_exists(beside)) return beside;
  }
  return std::nullopt;
}

std::string platform_names() {
  struct utsname names;
  // If uname fails, the log line still names both fields, as unknown.
  if (::uname(&names) != 0) return "OS=unknown, ARCH=unknown";
  return "OS=" + platform::ascii_lower(names.sysname) + ", ARCH=" + names.machine;
}

enum class InstallOutcome { Installed, NoInterpreter, Failed };

struct Installation {
  InstallOutcome outcome;
  std::string detail;  // the interpreter path, or the failure text
};

// bash would start and fail on a directory or wait on a FIFO; the system's text says why.
platform::Expected<void> check_installer(const std::string& installer) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  const platform::FileDescriptor file(::open(installer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return platform::make_error(std::strerror(errno));
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return platform::make_error(std::strerror(errno));
  // A directory is reported with the system's own text for EISDIR.
  if (S_ISDIR(st.st_mode)) return platform::make_error(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return platform::make_error("not a regular file");
  return {};
}

Installation run_installer(const std::string& installer) {
  // The lock is held through the whole install, so a caller that waited finds the interpreter at
  // the next check.
  std::lock_guard lock(install_mutex);
  const std::string install = install_dir();
  const std::string interpreter = interpreter_path(install);
  // Another caller may have installed while this one waited.
  if (is_existing_file(interpreter)) return {InstallOutcome::Installed, interpreter};

  if (auto checked = check_installer(installer); !checked)
    return {InstallOutcome::Failed, checked.error()};

  platform::ChildSpec spec;
  spec.program = "bash";
  // The child inherits this process's standard streams, so the installer's output appears directly
  // in them.
  spec.args = {installer, "-b", "-p", install};
  spec.input = platform::InputMode::Inherit;
  spec.output = platform::OutputMode::Inherit;
  spec.error = platform::OutputMode::Inherit;
  auto ran = platform::run_child(spec);
  if (!ran) return {InstallOutcome::Failed, ran.error()};
  // Both a nonzero exit and a kill by a signal count as failure.
  if (!platform::exited_with(ran->status, 0))
    return {InstallOutcome::Failed, "Miniforge installer failed on Linux"};
  if (is_existing_file(interpreter)) return {InstallOutcome::Installed, interpreter};
  // A successful run that leaves no interpreter is not logged as a failure; resolve_python goes
  // straight to the system probe.
  return {InstallOutcome::NoInterpreter, {}};
}

std::optional<std::string> probe_system_python() {
  platform::ChildSpec probe;
  probe.program = "python3";
  probe.args = {"--version"};
  auto ran = platform::run_child(probe);
  if (ran && platform::exited_with(ran->status, 0)) {
    log_out("[ZorvikEngine] Falling back to system python3");
    return "python3";
  }
  log_err(
      "[ZorvikEngine][FATAL] No usable Python interpreter found. Please install Python 3 or ensure "
      "the Miniforge installer is present.");
  return std::nullopt;
}

}  // namespace

bool is_existing_file(const std::filesystem::path& path) {
  struct stat st;
  // This also uses stat, so links are followed and any error gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> resolve_python() {
  const std::string interpreter = interpreter_path(install_dir());
  if (is_existing_file(interpreter)) return interpreter;

  if (auto installer = find_installer()) {
    auto installation = run_installer(*installer);
    // Only an installed interpreter is returned here; every other outcome ends at the system
    // probe.
    if (installation.outcome == InstallOutcome::Installed) return installation.detail;
    if (installation.outcome == InstallOutcome::Failed)
      log_err("[ZorvikEngine] Miniforge install failed: " + installation.detail);
  } else {
    log_err("[ZorvikEngine][FATAL] Miniforge installer not found for platform: " +
            platform_names());
    log_err(
        "[ZorvikEngine] Miniforge install failed: Miniforge installer not found. Please ensure it "
        "is "
        "packaged with the application or set ZORVIK_MINIFORGE_INSTALLER.");
  }
  return probe_system_python();
}

}  // namespace zorvik
