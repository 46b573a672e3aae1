/*
 * Builds a shell::AppContext that tests hand to the router, and sends one page message through
 * answer_page_message. test_context wires four things: one window, an asset lookup that always
 * fails, the data directory, and a gate whose three checks are all bound to that directory or
 * fixed rules. main_page gives the origin the gate admits, and call wraps a command and its
 * payload into the wire format with a fixed id.
 */
#pragma once
// A small application over the shell core for tests: a temporary data directory, a gate that
// admits a fixed set of operations for the window "main", and a sink that records events.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_builder.hpp"
#include "shell/page_call_router.hpp"

namespace shell_test {

// Creates a unique directory on construction and removes the whole tree on destruction. Copying is
// deleted so that two objects never remove the same tree.
class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the trailing six X characters in place, so the pattern must be a writable
    // buffer rather than a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-shell-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing, even when the tree is already
    // gone.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Keeps each delivered message together with the id of the thread that delivered it, at the same
// index in both vectors, so a test can check which thread an event came on.
struct RecordingSink : shell::EventSink {
  std::vector<nlohmann::json> messages;
  std::vector<std::thread::id> threads;
  void deliver(const nlohmann::json& message) override {
    messages.push_back(message);
    threads.push_back(std::this_thread::get_id());
  }
};

// Built once, on the first call. The keys have the form "plugin:<name>|<command>", the same text
// the judge receives as key.
inline const std::set<std::string>& admitted_operations() {
  static const std::set<std::string> ops = {"plugin:fs|exists",
                                            "plugin:fs|mkdir",
                                            "plugin:fs|read_dir",
                                            "plugin:fs|read_text_file",
                                            "plugin:fs|write_text_file",
                                            "plugin:fs|remove",
                                            "plugin:event|listen",
                                            "plugin:event|unlisten",
                                            "plugin:event|emit",
                                            "plugin:opener|open_url",
                                            "plugin:opener|reveal_item_in_dir",
                                            "plugin:window|title"};
  return ops;
}

inline shell::AppContext test_context(const std::filesystem::path& data_dir) {
  shell::AppContext c;
  c.windows.push_back({"main", "index.html", "Test", 100, 100});
  c.assets = [](std::string_view) -> platform::Expected<shell::ServedAsset> {
    return platform::make_error("asset not found");
  };
  c.local_data_dir = [data_dir]() -> platform::Expected<std::filesystem::path> { return data_dir; };
  // Returning nullopt admits the call; any string refuses it and serves as the reason. For
  // example, "plugin:fs|mkdir" from any window other than "main", or from a page that is not
  // local, yields "plugin:fs|mkdir not allowed".
  c.gate.judge = [](const shell::CallOrigin& o,
                    const std::string& key) -> std::optional<std::string> {
    if (o.window_label == "main" && o.local_page && admitted_operations().count(key))
      return std::nullopt;
    return key + " not allowed";
  };
  c.gate.fs_path_admitted = [data_dir](const std::filesystem::path& p) {
    // For data_dir/a/b the relative path is "a/b" and is admitted, while a sibling gives "../x"
    // and is refused. An empty result, when no relative path can be formed, is refused too.
    // data_dir itself gives "." and passes.
    auto rel = p.lexically_relative(data_dir);
    return !rel.empty() && *rel.begin() != "..";
  };
  c.gate.url_admitted = [](const std::string& url) { return url.rfind("https://", 0) == 0; };
  return c;
}

// Calls the router the way a backend does: one wire message, one wire answer.
inline nlohmann::json call(shell::Application& app, const shell::CallOrigin& origin,
                           const std::string& cmd,
                           nlohmann::json payload = nlohmann::json::object()) {
  // The id is always 7, so each answer is expected to carry id 7.
  nlohmann::json message = {{"id", 7}, {"cmd", cmd}, {"payload", std::move(payload)}};
  return shell::answer_page_message(app, origin, message.dump());
}

// The sink defaults to null for calls that emit no events.
inline shell::CallOrigin main_page(std::shared_ptr<shell::EventSink> sink = nullptr) {
  return {"main", true, sink};
}

}  // namespace shell_test
