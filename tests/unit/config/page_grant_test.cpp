/*
 * Checks the grant the configuration gives pages and how shell::judge_call applies it. The first
 * two tests inspect the grant's data: which operations are allowed, for which windows and pages,
 * and the order of the fs and opener scope entries. The GrantedCalls fixture then judges calls
 * from a local page in the main window, with the data directories placed under the system
 * temporary directory and the others unknown, and checks whether each call is admitted, refused
 * with a message or passed through.
 */
#include "config/page_grant.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shell/calls/permission_authority.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Admitted;
using shell::CallOrigin;
using shell::PassThrough;
using shell::Refused;
using shell::ScopedArguments;

TEST(PageGrant, HoldsTheOperationsOfEveryService) {
  const auto grant = config::page_grant();
  // 111 is the sum of the per-service counts below: 4+4+24+5+22+2+8+1+11+4+26.
  EXPECT_EQ(grant.allowed.size(), 111u);
  const std::map<std::string, std::size_t> expected = {
      {"app", 4},  {"event", 4},     {"fs", 24},   {"image", 5},   {"menu", 22},   {"opener", 2},
      {"path", 8}, {"resources", 1}, {"tray", 11}, {"webview", 4}, {"window", 26},
  };
  std::map<std::string, std::size_t> counted;
  for (const auto& [key, entries] : grant.allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // The service name lies between the seven-character "plugin:" prefix and the bar: for
    // plugin:fs|exists, substr(7, 9 - 7) gives "fs".
    counted[key.substr(7, key.find('|') - 7)]++;
    // Every operation has exactly one entry, limited to local pages in the window labelled main,
    // with no remote URLs, webview patterns or scope of its own.
    ASSERT_EQ(entries.size(), 1u) << key;
    const auto& entry = entries[0];
    EXPECT_TRUE(entry.local_pages) << key;
    EXPECT_TRUE(entry.remote_url_patterns.empty()) << key;
    EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(entry.webview_patterns.empty()) << key;
    EXPECT_FALSE(entry.scope_id.has_value()) << key;
  }
  EXPECT_EQ(counted, expected);
  EXPECT_TRUE(grant.denied.empty());
  EXPECT_TRUE(grant.operation_scopes.empty());
  for (const char* key :
       {"plugin:fs|exists", "plugin:fs|mkdir", "plugin:fs|read_dir", "plugin:fs|read_text_file",
        "plugin:fs|write_text_file", "plugin:event|listen", "plugin:event|unlisten"}) {
    EXPECT_TRUE(grant.allowed.contains(key)) << key;
  }
}

TEST(PageGrant, ScopesKeepTheirOrderAndDuplicates) {
  const auto grant = config::page_grant();
  ASSERT_EQ(grant.service_scopes.size(), 2u);
  const auto& fs_scope = grant.service_scopes.at("fs");
  // The fs scope lists these ten patterns twice in the same order, so index i must hold ten[i %
  // 10]; entries 0 and 10 are both the config directory.
  const std::vector<std::string> ten = {
      "$APPCONFIG",       "$APPCONFIG/**", "$APPDATA",     "$APPDATA/**", "$APPLOCALDATA",
      "$APPLOCALDATA/**", "$APPCACHE",     "$APPCACHE/**", "$APPLOG",     "$APPLOG/**"};
  ASSERT_EQ(fs_scope.allow.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(fs_scope.allow[i], nlohmann::json({{"path", ten[i % 10]}})) << i;
  }
  EXPECT_TRUE(fs_scope.deny.empty());
  const auto& opener = grant.service_scopes.at("opener");
  // The opener allows mail, telephone and web address patterns only, in this order.
  EXPECT_EQ(opener.allow, (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                                       {{"url", "tel:*"}},
                                                       {{"url", "http://*"}},
                                                       {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

class GrantedCalls : public ::testing::Test {
 protected:
  // By default a call carries no paths or URL and comes from the main window's local page.
  shell::Judgement call(const std::string& key, ScopedArguments arguments = {},
                        const CallOrigin& origin = main_page) {
    return shell::judge_call(grant, origin, key, arguments, dirs);
  }
  static bool admitted(const shell::Judgement& j) { return std::holds_alternative<Admitted>(j); }

  static inline const CallOrigin main_page{.window_label = "main",
                                           .webview_label = "main",
                                           .local_page = true,
                                           .page_url = "kelvo://localhost/"};
  shell::PermissionGrant grant = config::page_grant();
  fs::path data = fs::temp_directory_path() / "kelvo-grant-test" / "dev.kelvo.app";
  // Only data and local data have a directory; config, cache and log are left unknown, as when the
  // environment gives no base for them.
  shell::ScopeDirectories dirs{.app_config = std::nullopt,
                               .app_data = data,
                               .app_local_data = data,
                               .app_cache = std::nullopt,
                               .app_log = std::nullopt};
};

TEST_F(GrantedCalls, FirstRunAndProjectFilesAreAllowed) {
  // The data directory itself is admitted as well as paths below it, matching the pair of patterns
  // listed for each directory.
  EXPECT_TRUE(admitted(call("plugin:fs|mkdir", {.paths = {data}, .url = std::nullopt})));
  EXPECT_TRUE(admitted(call("plugin:fs|write_text_file",
                            {.paths = {data / "projects" / "rig-a.kelvo.json"}, .url = {}})));
  EXPECT_TRUE(admitted(call("plugin:fs|read_dir", {.paths = {data / "projects"}, .url = {}})));
  EXPECT_TRUE(admitted(call("plugin:event|listen")));
}

TEST_F(GrantedCalls, FilesOutsideTheApplicationsDirectoriesAreRefused) {
  auto documents = fs::temp_directory_path() / "kelvo-grant-test" / "Documents" / "notes.txt";
  auto judgement = call("plugin:fs|write_text_file", {.paths = {documents}, .url = {}});
  ASSERT_TRUE(std::holds_alternative<Refused>(judgement));
  // The refusal message carries the exact path that was refused.
  EXPECT_EQ(std::get<Refused>(judgement).message, "forbidden path: " + documents.string());
}

TEST_F(GrantedCalls, OperationsOutsideTheGrantAreRefused) {
  for (const char* key : {"plugin:fs|size", "plugin:window|set_title", "plugin:window|close",
                          "plugin:window|set_size", "plugin:window|hide", "plugin:webview|print",
                          "plugin:shell|execute", "plugin:app|app_hide"}) {
    auto judgement = call(key);
    ASSERT_TRUE(std::holds_alternative<Refused>(judgement)) << key;
    EXPECT_NE(std::get<Refused>(judgement).message.find(key), std::string::npos) << key;
  }
  // These two window operations are in the grant, unlike set_title and the other window calls
  // above.
  EXPECT_TRUE(admitted(call("plugin:window|title")));
  EXPECT_TRUE(admitted(call("plugin:window|internal_toggle_maximize")));
}

TEST_F(GrantedCalls, OpenUrlTakesWebAddressesOnly) {
  // Only the mailto, tel, http and https patterns match, so file and smb addresses are refused.
  EXPECT_TRUE(admitted(call("plugin:opener|open_url", {.paths = {}, .url = "https://kelvo.dev"})));
  EXPECT_FALSE(
      admitted(call("plugin:opener|open_url", {.paths = {}, .url = "file:///etc/passwd"})));
  EXPECT_FALSE(admitted(call("plugin:opener|open_url", {.paths = {}, .url = "smb://share/x"})));
}

TEST_F(GrantedCalls, EngineCommandsPassAndOtherPagesGetNothing) {
  // A command without the plugin prefix is not judged by the grant and passes through.
  EXPECT_TRUE(std::holds_alternative<PassThrough>(call("start_engine")));
  const CallOrigin other_window{.window_label = "about",
                                .webview_label = "about",
                                .local_page = true,
                                .page_url = "kelvo://localhost/"};
  const CallOrigin remote{.window_label = "main",
                          .webview_label = "main",
                          .local_page = false,
                          .page_url = "https://example.com/"};
  // Every granted operation is refused both for another window's local page and for a remote page
  // in main, since each entry names only main and local pages.
  for (const auto& [key, entries] : grant.allowed) {
    EXPECT_TRUE(std::holds_alternative<Refused>(call(key, {}, other_window))) << key;
    EXPECT_TRUE(std::holds_alternative<Refused>(call(key, {}, remote))) << key;
  }
}

}  // namespace
