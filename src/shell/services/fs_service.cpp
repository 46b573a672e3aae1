#include "shell/services/fs_service.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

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
  if (base == payload.end() || base->is_null()) {
    if (!fs::path(text).is_absolute())
      return platform::make_error(
          argument_error(operation, "path", "must be absolute without a base directory"));
    return fs::path(text);
  }
  if (!base->is_string() || base->get_ref<const std::string&>() != "AppLocalData")
    return platform::make_error(argument_error(operation, "baseDir", "unsupported base directory"));
  KELVO_TRY(dir, app.local_data_dir());
  // "" names the directory itself.
  return text.empty() ? dir : dir / fs::path(text);
}

using platform::FileDescriptor;

// Where writes under the local data directory stage their temporary files: a hidden directory
// of its own on the same file system, so that no listed directory ever shows one. Leftovers of
// writers that are gone (a crash mid-write) are removed when it is first opened; the saves of
// another instance still at work stay. Worker thread only.
class Staging {
 public:
  static constexpr const char* kName = ".staging";

  void set_data_dir(const platform::Expected<fs::path>& dir) {
    if (!dir) return;
    if (auto normalized = normalize_path(*dir)) data_dir_ = *normalized;
  }

  // The staging directory for a write to p; an empty descriptor when p is elsewhere (the
  // temporary file then goes beside the target).
  platform::Expected<FileDescriptor> open_for(const fs::path& p) const {
    if (data_dir_.empty() || !is_below(p, data_dir_)) return FileDescriptor();
    const std::string dir = (data_dir_ / kName).string();
    auto opened = platform::open_without_symlinks(dir, O_RDONLY | O_DIRECTORY);
    if (!opened && ::mkdir(dir.c_str(), 0700) == 0)
      opened = platform::open_without_symlinks(dir, O_RDONLY | O_DIRECTORY);
    if (opened && !cleaned_) {
      platform::remove_abandoned_staging_files(opened->get());
      cleaned_ = true;
    }
    return opened;
  }

  // Removes what writers that are gone left, if the directory exists.
  void clean_now() const {
    if (data_dir_.empty() || cleaned_) return;
    auto opened =
        platform::open_without_symlinks((data_dir_ / kName).string(), O_RDONLY | O_DIRECTORY);
    if (!opened) return;
    platform::remove_abandoned_staging_files(opened->get());
    cleaned_ = true;
  }

 private:
  static bool is_below(const fs::path& p, const fs::path& dir) {
    auto a = p.begin();
    for (auto b = dir.begin(); b != dir.end(); ++b, ++a) {
      if (b->empty()) continue;
      if (a == p.end() || *a != *b) return false;
    }
    return a != p.end();
  }

  fs::path data_dir_;
  mutable bool cleaned_ = false;
};

CallAnswer path_exists(const fs::path& p) {
  return nlohmann::json(bool(platform::open_without_symlinks(p.string(), O_PATH)));
}

// The directory that holds p, opened as judged, and p's last component.
platform::Expected<FileDescriptor> open_parent(const fs::path& p, int flags) {
  return platform::open_without_symlinks(p.parent_path().string(), flags | O_DIRECTORY);
}

CallAnswer make_directory(const fs::path& p) {
  const std::string failed = "failed to create directory " + p.string() + ": ";
  auto parent = open_parent(p, O_PATH);
  if (!parent) return refuse(failed + parent.error());
  if (::mkdirat(parent->get(), p.filename().c_str(), 0777) != 0)
    return refuse(failed + platform::os_error(errno));
  return nlohmann::json(nullptr);
}

CallAnswer list_directory(const fs::path& p) {
  const std::string failed = "failed to read directory " + p.string() + ": ";
  auto opened = platform::open_without_symlinks(p.string(), O_RDONLY | O_DIRECTORY);
  if (!opened) return refuse(failed + opened.error());
  auto& fd = *opened;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd.get()), ::closedir);
  if (!dir) return refuse(failed + platform::os_error(errno));
  fd.release();
  auto entries = nlohmann::json::array();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return refuse(failed + platform::os_error(errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The entry itself, not what a symbolic link points to.
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
    }
    entries.push_back({{"name", name},
                       {"isDirectory", type == DT_DIR},
                       {"isFile", type == DT_REG},
                       {"isSymlink", type == DT_LNK}});
  }
  return entries;
}

// The bytes travel as base64 text; the page decodes them.
CallAnswer read_file_bytes(const fs::path& p) {
  const std::string failed = "failed to read file " + p.string() + ": ";
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  auto opened = platform::open_without_symlinks(p.string(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return refuse(failed + opened.error());
  std::string bytes;
  if (const auto error = platform::read_regular_file(opened->get(), bytes))
    return refuse(failed + platform::os_error(error));
  return nlohmann::json(platform::base64_encode(bytes));
}

CallAnswer write_text_file(const std::string& operation, const fs::path& p,
                           const nlohmann::json& payload, const Staging& staging) {
  auto it = payload.find("contents");
  if (it == payload.end() || !it->is_string())
    return refuse(argument_error(operation, "contents", "expected a string"));
  const std::string failed = "failed to write file " + p.string() + ": ";
  auto parent = open_parent(p, O_RDONLY);
  if (!parent) return refuse(failed + parent.error());
  const int target_dir = parent->get();
  auto staging_dir = staging.open_for(p);
  if (!staging_dir) return refuse(failed + staging_dir.error());
  const auto& staged = *staging_dir;
  auto replaced =
      platform::replace_file_atomically(staged.valid() ? staged.get() : target_dir, target_dir,
                                        p.filename().string(), it->get_ref<const std::string&>());
  if (!replaced) return refuse(failed + replaced.error());
  return nlohmann::json(nullptr);
}

CallAnswer run_operation(const std::string& operation, const fs::path& p,
                         const nlohmann::json& payload, const Staging& staging) {
  // Whatever goes wrong becomes the call's error; nothing here may end the process.
  try {
    if (operation == "exists") return path_exists(p);
    if (operation == "mkdir") return make_directory(p);
    if (operation == "read_dir") return list_directory(p);
    if (operation == "read_text_file") return read_file_bytes(p);
    return write_text_file(operation, p, payload, staging);
  } catch (const std::exception& e) {
    return refuse("plugin:fs|" + operation + " failed: " + e.what());
  }
}

// File-system calls run on a worker thread of their own, one at a time in the order they came,
// so the loop thread never waits for a disk and writes to one file land in order.
class FsService : public Service {
 public:
  FsService() : worker_([this] { work(); }) {}
  ~FsService() override {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  FsService(const FsService&) = delete;
  FsService& operator=(const FsService&) = delete;

  platform::Expected<ScopedArguments> scoped_arguments(const std::string& operation,
                                                       const nlohmann::json& payload,
                                                       const AppHandle& app) override {
    if (!provided(operation)) return ScopedArguments{};
    KELVO_TRY(path, named_path(operation, payload, app));
    return ScopedArguments{{std::move(path)}, std::nullopt};
  }

  void started(const AppHandle& app) override {
    queue([this, dir = app.local_data_dir()] {
      staging_.set_data_dir(dir);
      staging_.clean_now();
    });
  }

  CallAnswer call(const std::string& operation, const nlohmann::json& payload,
                  ServiceEnv& env) override {
    if (!provided(operation) || env.paths.size() != 1)
      return not_supported("plugin:fs|" + operation);
    // On the worker too, behind whatever is queued, so the staging state has one thread.
    std::promise<CallAnswer> answered;
    auto answer = answered.get_future();
    queue([&, path = env.paths.front(), dir = env.app.local_data_dir()] {
      staging_.set_data_dir(dir);
      answered.set_value(run_operation(operation, path, payload, staging_));
    });
    return answer.get();
  }

  void call_async(const std::string& operation, const nlohmann::json& payload, ServiceEnv& env,
                  Responder respond) override {
    if (!provided(operation) || env.paths.size() != 1) {
      respond(not_supported("plugin:fs|" + operation));
      return;
    }
    queue([this, operation, payload, path = env.paths.front(), respond = std::move(respond),
           post = env.post_to_loop, dir = env.app.local_data_dir()] {
      staging_.set_data_dir(dir);
      auto answer = std::make_shared<CallAnswer>(run_operation(operation, path, payload, staging_));
      post([respond, answer] { respond(std::move(*answer)); });
    });
  }

 private:
  using Job = std::function<void()>;

  void queue(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  Staging staging_;  // worker thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  std::thread worker_;  // last: it starts once everything above exists
};

}  // namespace

std::shared_ptr<Service> make_fs_service() { return std::make_shared<FsService>(); }

Plugin fs_plugin() { return {"fs", make_fs_service(), {}}; }

}  // namespace shell
