/*
 * Tests platform::TempDir. create() makes a directory named ".tmp" plus six letters or digits
 * under $TMPDIR, or under /tmp when TMPDIR is unset or empty, and destroying the value removes
 * that directory with its contents. ScopedEnv changes TMPDIR for one block and puts it back
 * afterwards. create_ok turns a failed creation into a test failure. Several tests use a first
 * TempDir as the TMPDIR base, so they can check that nothing is left in it.
 */
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;

// Sets or unsets a variable for one scope.
class ScopedEnv {
 public:
  // name_ keeps only the pointer, so the name must outlive the object; the tests pass literals.
  // old_ stays empty when the variable was unset, so the destructor unsets it rather than setting
  // it to an empty value.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ADD_FAILURE records the error text and lets the test go on, then value() is taken anyway.
platform::TempDir create_ok() {
  auto created = platform::TempDir::create();
  if (!created) ADD_FAILURE() << created.error();
  return std::move(created).value();
}

bool name_is_tmp_and_six(const fs::path& p) {
  const std::string name = p.filename().string();
  // The name must be ten characters: the four-character prefix ".tmp", checked with rfind at
  // position 0, plus six more. For example ".tmpA1b2C3" passes and ".tmp_12345" fails.
  if (name.size() != 10 || name.rfind(".tmp", 0) != 0) return false;
  // Each char is cast to unsigned char first, because isalnum is undefined for negative char
  // values.
  for (char c : name.substr(4))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

TEST(TempDir, IsCreatedInTmpdirWithAFreshNameAndRemovedWithItsContents) {
  auto base = create_ok();
  ScopedEnv tmpdir("TMPDIR", base.path().string());
  std::set<fs::path> seen;
  for (int i = 0; i < 5; ++i) {
    fs::path kept;
    {
      auto dir = create_ok();
      kept = dir.path();
      EXPECT_EQ(kept.parent_path(), base.path());
      EXPECT_TRUE(name_is_tmp_and_six(kept)) << kept;
      EXPECT_TRUE(fs::is_directory(kept));
      // insert returns false in .second for a duplicate, so each of the five names must be new.
      EXPECT_TRUE(seen.insert(kept).second);
      fs::create_directories(kept / "a" / "b");
      std::ofstream(kept / "a" / "b" / "file.txt") << "x";
      // Removal must delete this link and not descend into base, which is checked after the loop
      // by base still existing and being empty.
      fs::create_symlink(base.path(), kept / "link_out");  // followed by nothing on removal
    }
    EXPECT_FALSE(fs::exists(kept));
  }
  EXPECT_TRUE(fs::exists(base.path()));
  // Empty means every nested directory and file went with its TempDir.
  EXPECT_TRUE(fs::is_empty(base.path()));
}

TEST(TempDir, FallsBackToTmpWhenTmpdirIsUnsetOrEmpty) {
  // The first value is nullopt, so ScopedEnv unsets TMPDIR; the second sets it to an empty string.
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv tmpdir("TMPDIR", value);
    auto dir = create_ok();
    EXPECT_EQ(dir.path().parent_path(), fs::path("/tmp"));
    EXPECT_TRUE(name_is_tmp_and_six(dir.path()));
  }
}

TEST(TempDir, ARelativeTmpdirStillGivesAnAbsolutePath) {
  auto base = create_ok();
  const auto cwd = fs::current_path();
  // The working directory is moved into base so that the relative TMPDIR "rel" resolves there. It
  // is restored at the end, since only EXPECTs come in between.
  fs::current_path(base.path());
  fs::create_directory("rel");
  {
    ScopedEnv tmpdir("TMPDIR", "rel");
    auto dir = create_ok();
    EXPECT_TRUE(dir.path().is_absolute()) << dir.path();
    // The relative TMPDIR is resolved against the working directory at the time of creation.
    EXPECT_EQ(dir.path().parent_path(), base.path() / "rel");
  }
  fs::current_path(cwd);
}

TEST(TempDir, MissingBaseIsAnError) {
  ScopedEnv tmpdir("TMPDIR", "/nonexistent/kelvo-temp-base");
  auto created = platform::TempDir::create();
  ASSERT_FALSE(created);
  // The error text must name the base directory that could not be used.
  EXPECT_NE(created.error().find("/nonexistent/kelvo-temp-base"), std::string::npos);
}

TEST(TempDir, RemovalFailureIsIgnoredAndAMovedFromValueRemovesNothing) {
  fs::path kept;
  {
    auto dir = create_ok();
    kept = dir.path();
    // With the directory already gone, the destructor's removal has nothing to delete, and the
    // test requires that this neither throws nor aborts.
    fs::remove_all(kept);  // already gone when the value is destroyed
  }
  EXPECT_FALSE(fs::exists(kept));

  auto first = create_ok();
  kept = first.path();
  {
    platform::TempDir second(std::move(first));
    EXPECT_EQ(second.path(), kept);
    // The moved-from value's path is empty, so its destructor removes nothing, while second
    // removes kept when its block ends.
    EXPECT_TRUE(first.path().empty());
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
