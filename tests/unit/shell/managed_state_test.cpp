/*
 * Checks that ManagedState keeps at most one shared value per type, refuses a second one and
 * answers null for types never managed.
 */
#include "shell/managed_state.hpp"

#include <gtest/gtest.h>

namespace {

struct Counter {
  int value = 0;
};

TEST(ManagedState, HoldsOneValuePerTypeAndRefusesASecond) {
  shell::ManagedState state;
  EXPECT_EQ(state.get<Counter>(), nullptr);
  auto first = std::make_shared<Counter>(Counter{1});
  EXPECT_TRUE(state.manage(first));
  EXPECT_FALSE(state.manage(std::make_shared<Counter>(Counter{2})));
  EXPECT_EQ(state.get<Counter>(), first);
  EXPECT_EQ(state.get<Counter>()->value, 1);
  EXPECT_EQ(state.get<int>(), nullptr);
}

}  // namespace
