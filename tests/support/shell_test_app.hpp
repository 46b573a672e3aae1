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
#include "shell/calls/page_call_router.hpp"
#include "support/temp_dir.hpp"

namespace shell_test {

using testing_support::TempDir;

struct RecordingSink : shell::EventSink {
  std::vector<nlohmann::json> messages;
  std::vector<std::thread::id> threads;
  void deliver(const nlohmann::json& message) override {
    messages.push_back(message);
    threads.push_back(std::this_thread::get_id());
  }
};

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

// A small grant in the real form: the operations above for window "main" and local pages,
// files under the local data directory, https links.
inline shell::PermissionGrant test_grant() {
  shell::PermissionGrant grant;
  for (const auto& key : admitted_operations()) {
    shell::GrantEntry entry;
    entry.window_patterns = {"main"};
    grant.allowed[key].push_back(entry);
  }
  grant.service_scopes["fs"].allow = {{{"path", "$APPLOCALDATA"}}, {{"path", "$APPLOCALDATA/**"}}};
  grant.service_scopes["opener"].allow = {{{"url", "https://*"}}};
  return grant;
}

inline shell::AppContext test_context(const std::filesystem::path& data_dir) {
  shell::AppContext c;
  shell::WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  c.windows.push_back(window);
  c.grant = test_grant();
  c.scope_directories.app_local_data = data_dir;
  c.local_data_dir = data_dir;
  return c;
}

// Calls the router the way a backend does: one wire message, one wire answer.
inline nlohmann::json call(shell::Application& app, const shell::Caller& caller,
                           const std::string& cmd,
                           nlohmann::json payload = nlohmann::json::object()) {
  nlohmann::json message = {{"id", 7}, {"cmd", cmd}, {"payload", std::move(payload)}};
  return shell::answer_page_message(app, caller, message.dump());
}

inline shell::Caller page_in(std::string window, bool local,
                             std::shared_ptr<shell::EventSink> sink = nullptr) {
  return {{window, window, local, local ? "kelvo://localhost/" : "https://example.org/"}, sink};
}
inline shell::Caller main_page(std::shared_ptr<shell::EventSink> sink = nullptr) {
  return page_in("main", true, std::move(sink));
}

}  // namespace shell_test
