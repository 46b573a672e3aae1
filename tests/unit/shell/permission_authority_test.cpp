/*
 * Exercises judge_call, which takes a grant, the caller's origin, an operation key, the paths or
 * URL a call would touch and the base directories, and answers PassThrough, Admitted or Refused.
 * Engine commands pass without any grant; other keys need an allowed entry matching the caller's
 * window or webview and page kind, and a denied entry takes it back. Paths are then checked
 * against the service scope joined with any operation scope, with $APPLOCALDATA taken from the
 * directories, and Admitted hands back the resolved paths. URLs are checked against URL patterns,
 * and PathScope builds a real data directory with links leading in and out of it.
 */
#include "shell/calls/permission_authority.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Admitted;
using shell::CallOrigin;
using shell::GrantEntry;
using shell::PassThrough;
using shell::PermissionGrant;
using shell::Refused;
using shell::ScopedArguments;
using shell::ScopeDirectories;

// Admits local pages in the window labelled exactly main, with no remote URLs and no operation
// scope.
GrantEntry main_entry() {
  return GrantEntry{.local_pages = true,
                    .remote_url_patterns = {},
                    .window_patterns = {"main"},
                    .webview_patterns = {},
                    .scope_id = std::nullopt};
}

// Grants five keys to the main window, with an fs scope of the data directory itself plus
// everything below it, and an opener scope of mail, telephone and web URL patterns.
PermissionGrant small_grant() {
  PermissionGrant grant;
  for (const char* key : {"plugin:fs|write_text_file", "plugin:fs|read", "plugin:opener|open_url",
                          "plugin:opener|reveal_item_in_dir", "plugin:window|title"}) {
    grant.allowed[key] = {main_entry()};
  }
  shell::Scope fs_scope;
  fs_scope.allow = {{{"path", "$APPLOCALDATA"}}, {{"path", "$APPLOCALDATA/**"}}};
  grant.service_scopes["fs"] = fs_scope;
  shell::Scope opener_scope;
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    opener_scope.allow.push_back({{"url", pattern}});
  }
  grant.service_scopes["opener"] = opener_scope;
  return grant;
}

const CallOrigin main_local{.window_label = "main",
                            .webview_label = "main",
                            .local_page = true,
                            .page_url = "kelvo://localhost/"};

// Returns the refusal text, or an empty string for any other judgement, so a non-empty result
// means the call was refused.
std::string refusal(const shell::Judgement& judgement) {
  if (const auto* refused = std::get_if<Refused>(&judgement)) return refused->message;
  return {};
}

TEST(PermissionAuthority, EngineCommandsPassWithoutTheGrant) {
  const PermissionGrant empty;
  const CallOrigin remote{.window_label = "other",
                          .webview_label = "other",
                          .local_page = false,
                          .page_url = "https://example.com/"};
  // Each engine command passes through for both a local and a remote origin, even with an empty
  // grant.
  for (const char* command : {"start_engine", "pause_engine", "continue_engine", "stop_engine"}) {
    for (const auto& origin : {main_local, remote}) {
      EXPECT_TRUE(
          std::holds_alternative<PassThrough>(shell::judge_call(empty, origin, command, {}, {})))
          << command;
    }
  }
  // Near misses are not engine commands.
  for (const char* key : {"start_engine ", "Start_engine", "plugin:start_engine", "stop"}) {
    EXPECT_FALSE(shell::is_engine_command(key)) << key;
  }
}

TEST(PermissionAuthority, RefusalsNameTheOperationKey) {
  auto grant = small_grant();
  const CallOrigin other_window{
      .window_label = "settings", .webview_label = "settings", .local_page = true, .page_url = ""};
  const CallOrigin remote_page{.window_label = "main",
                               .webview_label = "main",
                               .local_page = false,
                               .page_url = "https://example.com/"};
  struct Case {
    const char* name;
    const char* key;
    CallOrigin origin;
  };
  // Each case misses a different condition: no grant entry, a key that is no operation, a window
  // not matching main, a label that contains main but is longer, and a remote page in the main
  // window.
  const Case cases[] = {
      {"no entry for the key", "plugin:fs|size", main_local},
      {"a key that is no operation", "nope", main_local},
      {"another window", "plugin:window|title", other_window},
      {"a window whose label only contains main", "plugin:window|title",
       CallOrigin{
           .window_label = "main2", .webview_label = "", .local_page = true, .page_url = ""}},
      {"a page that is not the application's own", "plugin:window|title", remote_page},
  };
  for (const auto& c : cases) {
    auto judgement = shell::judge_call(grant, c.origin, c.key, {}, {});
    auto message = refusal(judgement);
    EXPECT_NE(message.find(c.key), std::string::npos) << c.name << ": " << message;
  }
  // The same grant admits the key from the main window's local page, so the refusals above come
  // from the origin or the key alone.
  EXPECT_TRUE(std::holds_alternative<Admitted>(
      shell::judge_call(grant, main_local, "plugin:window|title", {}, {})));
}

// The entry matches by the webview label pattern panel-* rather than by window, and admits only
// remote pages under its URL pattern.
TEST(PermissionAuthority, WebviewPatternAndRemoteEntriesAdmitOnlyTheirOwn) {
  PermissionGrant grant;
  GrantEntry entry{.local_pages = false,
                   .remote_url_patterns = {"https://tools.example/*"},
                   .window_patterns = {},
                   .webview_patterns = {"panel-*"},
                   .scope_id = std::nullopt};
  grant.allowed["plugin:window|title"] = {entry};
  CallOrigin origin{.window_label = "side",
                    .webview_label = "panel-1",
                    .local_page = false,
                    .page_url = "https://tools.example/page"};
  EXPECT_TRUE(std::holds_alternative<Admitted>(
      shell::judge_call(grant, origin, "plugin:window|title", {}, {})));
  origin.page_url = "https://elsewhere.example/page";
  EXPECT_FALSE(refusal(shell::judge_call(grant, origin, "plugin:window|title", {}, {})).empty());
  // The entry grants no local pages.
  origin.local_page = true;
  EXPECT_FALSE(refusal(shell::judge_call(grant, origin, "plugin:window|title", {}, {})).empty());
}

TEST(PermissionAuthority, DeniedOperationsTakeBackTheGrant) {
  auto grant = small_grant();
  // A denied entry matching the same origin refuses a key the grant otherwise admits.
  grant.denied["plugin:window|title"] = {main_entry()};
  auto message = refusal(shell::judge_call(grant, main_local, "plugin:window|title", {}, {}));
  EXPECT_NE(message.find("plugin:window|title"), std::string::npos) << message;
}

class PathScope : public ::testing::Test {
 protected:
  // Builds data with a projects directory and an outside directory holding secret.txt, plus links
  // from data that lead out (link-out, link-sub) and back in (link-in).
  void SetUp() override {
    data = tmp.path() / "share" / "dev.kelvo.app";
    outside = tmp.path() / "outside";
    fs::create_directories(data / "projects");
    fs::create_directories(outside / "sub");
    std::ofstream(outside / "secret.txt") << "secret";
    fs::create_directory_symlink(outside, data / "link-out");
    fs::create_directory_symlink(outside / "sub", data / "link-sub");
    fs::create_directory_symlink(data / "projects", data / "link-in");
    dirs.app_local_data = data;
  }

  // Judges a write_text_file call from the main window that touches the one given path.
  shell::Judgement write(const fs::path& path) {
    return shell::judge_call(grant, main_local, "plugin:fs|write_text_file",
                             ScopedArguments{.paths = {path}, .url = std::nullopt}, dirs);
  }

  testing_support::TempDir tmp;
  fs::path data;
  fs::path outside;
  ScopeDirectories dirs;
  PermissionGrant grant = small_grant();
};

// Paths that do not exist yet, an empty trailing component, doubled slashes, dots and the link
// leading back inside are all admitted.
TEST_F(PathScope, AdmitsTheDirectoryAndEverythingBelowIt) {
  // The application's directory is a symlink's target on some machines: resolved both sides.
  const fs::path cases[] = {
      data,
      data / "",
      data / "settings.json",
      data / "projects" / "first-project.kelvo.json",
      data / "projects" / "new-dir" / "not-yet.json",
      data / "link-in" / "x.kelvo.json",
      fs::path(data.string() + "//projects///a.json"),
      data / "." / "projects" / "." / "b.json",
      data / "projects" / ".." / "c.json",
  };
  for (const auto& path : cases) {
    auto judgement = write(path);
    ASSERT_TRUE(std::holds_alternative<Admitted>(judgement)) << path << ": " << refusal(judgement);
    const auto& admitted = std::get<Admitted>(judgement).paths;
    ASSERT_EQ(admitted.size(), 1u);
    // The service is handed the resolved path, never the one the page wrote.
    EXPECT_EQ(admitted[0], fs::weakly_canonical(path)) << path;
    EXPECT_EQ(admitted[0].native().find("/./"), std::string::npos);
    EXPECT_EQ(admitted[0].native().find("/../"), std::string::npos);
    EXPECT_EQ(admitted[0].native().find("//"), std::string::npos);
  }
}

TEST_F(PathScope, RefusesEveryWayOut) {
  // The ways out: parent steps out of data, the bare parent, siblings sharing data's name as a
  // prefix, absolute paths elsewhere, links out, a relative or empty path, and a path with an
  // embedded nul byte.
  const fs::path cases[] = {
      data / ".." / "x",
      data / "projects" / ".." / ".." / "x",
      data / "nowhere" / ".." / ".." / "x",
      data.parent_path(),
      fs::path(data.string() + "-evil") / "x",  // a sibling sharing the name as a prefix
      fs::path(data.string() + "x"),
      outside / "secret.txt",
      "/etc/passwd",
      "/",
      data / "link-out",
      data / "link-out" / "secret.txt",
      data / "link-out" / "new.txt",
      // The system resolves the symlink before "..", so this is outside/secret.txt.
      data / "link-sub" / ".." / "secret.txt",
      "settings.json",  // relative: the base directory was never joined
      "",
      fs::path(data.string() + std::string("/a\0b", 4)),
  };
  for (const auto& path : cases) {
    auto message = refusal(write(path));
    // Every path refusal starts with the same prefix.
    EXPECT_EQ(message.rfind("forbidden path: ", 0), 0u) << path << ": " << message;
  }
}

// One path outside the scope refuses the whole call, even though the other path is inside.
TEST_F(PathScope, EveryPathOfACallMustBeInScope) {
  auto judgement = shell::judge_call(
      grant, main_local, "plugin:fs|write_text_file",
      ScopedArguments{.paths = {data / "a.json", outside / "b.json"}, .url = std::nullopt}, dirs);
  EXPECT_FALSE(refusal(judgement).empty());
}

TEST_F(PathScope, AnUnknownDirectoryAdmitsNothing) {
  // Without a known data directory $APPLOCALDATA can match nothing, so even a path inside data is
  // refused.
  dirs.app_local_data.reset();
  EXPECT_FALSE(refusal(write(data / "settings.json")).empty());
}

TEST_F(PathScope, DenyEntriesWin) {
  // A deny pattern beats the allow entries for everything below data.
  grant.service_scopes["fs"].deny = {{{"path", "$APPLOCALDATA/**"}}};
  EXPECT_FALSE(refusal(write(data / "settings.json")).empty());
  // The plain entry still admits the directory itself.
  EXPECT_TRUE(std::holds_alternative<Admitted>(write(data)));
}

// With no fs service scope, the entry's scope_id 7 points at an operation scope that alone decides
// which paths pass.
TEST_F(PathScope, OperationScopesJoinTheServiceScope) {
  grant.service_scopes.erase("fs");
  auto entry = main_entry();
  entry.scope_id = 7;
  grant.allowed["plugin:fs|write_text_file"] = {entry};
  grant.operation_scopes[7].allow = {{{"path", "$APPLOCALDATA/**"}}};
  EXPECT_TRUE(std::holds_alternative<Admitted>(write(data / "a.json")));
  EXPECT_FALSE(refusal(write(outside / "a.json")).empty());
}

TEST_F(PathScope, RevealingAFileIsRefusedByTheOpenerScope) {
  // The opener's scope has URL patterns only: no path is admitted through it.
  auto judgement = shell::judge_call(grant, main_local, "plugin:opener|reveal_item_in_dir",
                                     ScopedArguments{.paths = {data}, .url = std::nullopt}, dirs);
  EXPECT_FALSE(refusal(judgement).empty());
}

TEST(UrlScope, OpenUrlTakesOnlyMailTelephoneAndWebAddresses) {
  auto grant = small_grant();
  struct Case {
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      {"https://example.com/docs", true},
      {"http://localhost:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+4930123456", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"kelvo://localhost/index.html", false},
      {" https://example.com/", false},
      {"https:/example.com", false},
      {"", false},
  };
  // judge_call and url_in_scope agree on every case: only the mailto, tel, http and https patterns
  // admit, and a leading space or a single slash after the scheme does not match.
  for (const auto& c : cases) {
    auto judgement = shell::judge_call(grant, main_local, "plugin:opener|open_url",
                                       ScopedArguments{.paths = {}, .url = std::string(c.url)}, {});
    EXPECT_EQ(std::holds_alternative<Admitted>(judgement), c.admitted) << c.url;
    EXPECT_EQ(shell::url_in_scope(grant.service_scopes["opener"], c.url), c.admitted) << c.url;
  }
  // open_url without a URL has nothing the scope could admit.
  EXPECT_FALSE(
      refusal(shell::judge_call(grant, main_local, "plugin:opener|open_url", {}, {})).empty());
}

}  // namespace
