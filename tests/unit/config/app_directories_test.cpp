/*
 * Tests how the application's directories are derived from environment variables. environment()
 * turns a map into an EnvironmentLookup so each case supplies exactly the variables it wants, and
 * text_of folds a path or its error into one string for comparison. Each XDG variable counts only
 * when set to an absolute path, otherwise the HOME-based default applies, and with no usable base
 * the result is the error "unknown path". The last test runs make_missing_parents on a real
 * temporary directory.
 */
#include "config/app_directories.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <map>
#include <string>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

config::EnvironmentLookup environment(std::map<std::string, std::string> values) {
  // The map is moved into the lambda, so the lookup owns its values and outlives the caller's map;
  // an absent name gives nullopt, not an empty string.
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

std::string text_of(const platform::Expected<fs::path>& dir) {
  // An error becomes its message, so one comparison covers both success and failure.
  return dir ? dir->string() : dir.error();
}

TEST(AppDirectories, LocalDataFollowsXdgDataHomeThenHome) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* expected;
  };
  // An empty or relative XDG_DATA_HOME falls back to HOME, and an empty or relative HOME leaves no
  // base at all; non-ASCII bytes in HOME pass through unchanged.
  const Case cases[] = {
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ann"}}, "/data/dev.kelvo.app"},
      {"HOME only", {{"HOME", "/home/ann"}}, "/home/ann/.local/share/dev.kelvo.app"},
      {"empty XDG_DATA_HOME",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/ann"}},
       "/home/ann/.local/share/dev.kelvo.app"},
      {"relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/ann"}},
       "/home/ann/.local/share/dev.kelvo.app"},
      {"non-ASCII home",
       {{"HOME", "/home/J\xC3\xB6rg"}},
       "/home/J\xC3\xB6rg/.local/share/dev.kelvo.app"},
      {"neither", {}, "unknown path"},
      {"empty HOME", {{"HOME", ""}}, "unknown path"},
      {"relative HOME", {{"HOME", "ann"}}, "unknown path"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(config::local_data_dir(environment(c.env))), c.expected) << c.name;
  }
}

TEST(AppDirectories, EachDirectoryIsNamedAfterTheIdentifier) {
  auto with_home = config::app_directories(environment({{"HOME", "/home/ann"}}));
  EXPECT_EQ(text_of(with_home.config), "/home/ann/.config/dev.kelvo.app");
  EXPECT_EQ(text_of(with_home.data), "/home/ann/.local/share/dev.kelvo.app");
  // data and local_data resolve to the same directory.
  EXPECT_EQ(text_of(with_home.local_data), "/home/ann/.local/share/dev.kelvo.app");
  EXPECT_EQ(text_of(with_home.cache), "/home/ann/.cache/dev.kelvo.app");
  // The log directory is the only one with a further component after the identifier.
  EXPECT_EQ(text_of(with_home.log), "/home/ann/.local/state/dev.kelvo.app/logs");

  auto with_xdg = config::app_directories(environment({{"XDG_CONFIG_HOME", "/c"},
                                                       {"XDG_DATA_HOME", "/d"},
                                                       {"XDG_CACHE_HOME", "/k"},
                                                       {"XDG_STATE_HOME", "/s"}}));
  EXPECT_EQ(text_of(with_xdg.config), "/c/dev.kelvo.app");
  EXPECT_EQ(text_of(with_xdg.local_data), "/d/dev.kelvo.app");
  EXPECT_EQ(text_of(with_xdg.cache), "/k/dev.kelvo.app");
  EXPECT_EQ(text_of(with_xdg.log), "/s/dev.kelvo.app/logs");

  auto scope = config::scope_directories(with_xdg);
  EXPECT_EQ(scope.app_config, fs::path("/c/dev.kelvo.app"));
  EXPECT_EQ(scope.app_data, fs::path("/d/dev.kelvo.app"));
  EXPECT_EQ(scope.app_local_data, fs::path("/d/dev.kelvo.app"));
  EXPECT_EQ(scope.app_cache, fs::path("/k/dev.kelvo.app"));
  EXPECT_EQ(scope.app_log, fs::path("/s/dev.kelvo.app/logs"));
}

TEST(AppDirectories, UnknownDirectoriesStayUnknownForTheScopes) {
  // Only XDG_DATA_HOME is set, so config and cache have no base, and the scope set leaves them
  // empty rather than inventing a path.
  auto dirs = config::app_directories(environment({{"XDG_DATA_HOME", "/d"}}));
  EXPECT_EQ(text_of(dirs.config), "unknown path");
  auto scope = config::scope_directories(dirs);
  EXPECT_FALSE(scope.app_config.has_value());
  EXPECT_FALSE(scope.app_cache.has_value());
  EXPECT_EQ(scope.app_local_data, fs::path("/d/dev.kelvo.app"));
}

TEST(AppDirectories, MissingParentsOfTheLocalDataDirectoryAreMadeOwnerOnly) {
  const testing_support::TempDir temp;
  const auto home = temp.path() / "home";
  fs::create_directory(home);
  const auto home_mode = fs::status(home).permissions();
  const auto data = home / ".local" / "share" / "dev.kelvo.app";

  // Returns false on success: it creates .local and .local/share but not the final directory, and
  // leaves the existing home's permissions alone.
  EXPECT_FALSE(config::make_missing_parents(data));
  EXPECT_TRUE(fs::is_directory(home / ".local" / "share"));
  EXPECT_FALSE(fs::exists(data));  // the page's first run makes that one
  for (const auto& made : {home / ".local", home / ".local" / "share"})
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  EXPECT_EQ(fs::status(home).permissions(), home_mode);

  EXPECT_FALSE(config::make_missing_parents(data));  // all there: nothing to do

  std::ofstream(temp.path() / "file") << "x";
  // A regular file in the parent chain makes creation fail, which is reported as true.
  EXPECT_TRUE(config::make_missing_parents(temp.path() / "file" / "share" / "dev.kelvo.app"));
}

}  // namespace
