/*
 * Tests for Expected, which holds either a value or an error text, and for the KELVO_TRY macros
 * that pass a failure up the call chain. Expected<T> throws std::bad_variant_access when the wrong
 * side is read, while Expected<void> throws std::bad_optional_access, so the two forms store their
 * state differently. platform::make_error builds an error that converts into an Expected of any
 * type. The helper functions chain TRY steps and record how far they got, so each test can check
 * both the result and where it stopped.
 */
#include "platform/expected.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::Expected;

TEST(Expected, HoldsAValueOrAnErrorText) {
  Expected<std::string> value = std::string("text");
  ASSERT_TRUE(value);
  EXPECT_EQ(value.value(), "text");
  EXPECT_EQ(*value, "text");
  EXPECT_EQ(value->size(), 4u);
  EXPECT_THROW((void)value.error(), std::bad_variant_access);

  Expected<std::string> error = platform::make_error("no such file");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error(), "no such file");
  EXPECT_THROW((void)error.value(), std::bad_variant_access);

  // Writes through the accessors land in the held value.
  value.value() += "s";
  *value += "!";
  EXPECT_EQ(*value, "texts!");
}

TEST(Expected, ItsTruthIsWhetherAValueIsHeldNotTheValueItself) {
  const Expected<bool> no = false;
  const Expected<int> zero = 0;
  const Expected<std::shared_ptr<int>> null = std::shared_ptr<int>();
  EXPECT_TRUE(no);
  EXPECT_FALSE(*no);
  EXPECT_TRUE(zero);
  EXPECT_TRUE(null);
  EXPECT_EQ(*null, nullptr);
  // Even an empty text counts as a failure, so callers must test the object itself and never the
  // error string.
  const Expected<bool> failed = platform::make_error("");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "");
}

TEST(Expected, TakesAMoveOnlyValueAndGivesItUp) {
  Expected<std::unique_ptr<int>> held = std::make_unique<int>(7);
  ASSERT_TRUE(held);
  int* const address = held->get();
  // The pointer address is compared to show that the rvalue value() hands over the held object
  // itself.
  std::unique_ptr<int> taken = std::move(held).value();
  EXPECT_EQ(taken.get(), address);
  EXPECT_EQ(*taken, 7);

  Expected<std::unique_ptr<int>> again = std::make_unique<int>(8);
  std::unique_ptr<int> starred = *std::move(again);
  EXPECT_EQ(*starred, 8);

  Expected<std::unique_ptr<int>> moved = std::make_unique<int>(9);
  Expected<std::unique_ptr<int>> target = std::move(moved);
  ASSERT_TRUE(target);
  EXPECT_EQ(**target, 9);
}

TEST(ExpectedVoid, IsSuccessOrAnErrorText) {
  const Expected<void> ok;
  EXPECT_TRUE(ok);
  // The void form has no value alternative, so asking a success for its error throws the
  // optional's exception instead.
  EXPECT_THROW((void)ok.error(), std::bad_optional_access);
  const Expected<void> braced = {};
  EXPECT_TRUE(braced);

  const Expected<void> failed = platform::make_error("Permission denied");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Permission denied");
}

// Each step appends its name once it has run past its TRY.
Expected<int> half(int n) {
  // For example, quarter_text(6) gets 3 from the first call; the second call then fails with "odd:
  // 3", and only "first" has been recorded.
  if (n % 2 != 0) return platform::make_error("odd: " + std::to_string(n));
  return n / 2;
}

Expected<std::string> quarter_text(int n, std::vector<std::string>& reached) {
  KELVO_TRY(h, half(n));
  reached.push_back("first");
  KELVO_TRY(q, half(h));
  reached.push_back("second");
  return std::to_string(q);
}

Expected<void> check_even(int n, std::vector<std::string>& reached) {
  // The int that half returns is thrown away; only its error, if any, is passed on as an
  // Expected<void>.
  KELVO_TRY_VOID(half(n));
  reached.push_back("checked");
  return {};
}

Expected<int> checked_then_halved(int n, std::vector<std::string>& reached) {
  // Here an error from Expected<void> becomes an Expected<int>. For 7, check_even fails before it
  // records anything, so reached stays empty.
  KELVO_TRY_VOID(check_even(n, reached));
  return half(n);
}

TEST(KelvoTry, ReturnsTheFirstErrorUnchangedAndStopsThere) {
  struct Case {
    int n;
    std::optional<std::string> result;  // none: the error below
    std::string error;
    std::vector<std::string> reached;
  };
  const Case cases[] = {
      {8, "2", "", {"first", "second"}},
      {6, std::nullopt, "odd: 3", {"first"}},
      {5, std::nullopt, "odd: 5", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> reached;
    auto result = quarter_text(c.n, reached);
    EXPECT_EQ(reached, c.reached) << c.n;
    if (c.result) {
      ASSERT_TRUE(result) << c.n << ": " << result.error();
      EXPECT_EQ(*result, *c.result);
    } else {
      ASSERT_FALSE(result) << c.n;
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(KelvoTry, TheVoidFormPassesAnErrorOnFromAnyExpected) {
  std::vector<std::string> reached;
  EXPECT_TRUE(check_even(4, reached));
  auto odd = check_even(3, reached);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "odd: 3");
  EXPECT_EQ(reached, std::vector<std::string>{"checked"});

  reached.clear();
  auto halved = checked_then_halved(7, reached);
  ASSERT_FALSE(halved);
  EXPECT_EQ(halved.error(), "odd: 7");
  EXPECT_TRUE(reached.empty());
  auto even = checked_then_halved(10, reached);
  ASSERT_TRUE(even);
  EXPECT_EQ(*even, 5);
}

Expected<std::unique_ptr<int>> boxed(int n) {
  if (n < 0) return platform::make_error("negative");
  return std::make_unique<int>(n);
}

Expected<std::unique_ptr<int>> doubled(int n) {
  KELVO_TRY(box, boxed(n));
  *box *= 2;
  // box is a move-only unique_ptr bound by the macro, so it must be moved explicitly to build the
  // returned Expected.
  return std::move(box);
}

TEST(KelvoTry, BindsAMoveOnlyValueThatCanBeMovedOut) {
  auto twice = doubled(21);
  ASSERT_TRUE(twice);
  EXPECT_EQ(**twice, 42);
  auto refused = doubled(-1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "negative");
}

}  // namespace
