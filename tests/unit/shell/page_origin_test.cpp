/*
 * Checks is_own_page_url against a page origin and an optional development server origin: a URL
 * counts only with a path after the exact origin, so the bare origin, a longer host or port, and
 * another scheme or host are all refused.
 */
#include "shell/calls/page_origin.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kOrigin = "kelvo://localhost";
constexpr std::string_view kDev = "http://127.0.0.1:1010";

TEST(PageOrigin, OwnPagesAreThePageSchemeAndInDevelopmentTheDevServer) {
  struct Case {
    std::string_view url;
    bool production;
    bool development;
  };
  const Case cases[] = {
      {"kelvo://localhost/index.html", true, true},
      {"kelvo://localhost/project/x/editor", true, true},
      {"kelvo://localhost", false, false},
      {"kelvo://localhost.example/", false, false},
      {"http://127.0.0.1:1010/index.html", false, true},
      {"http://127.0.0.1:1010/", false, true},
      {"http://127.0.0.1:1010", false, false},
      {"http://127.0.0.1:10100/", false, false},
      {"http://127.0.0.1:1010.example/", false, false},
      {"https://127.0.0.1:1010/", false, false},
      {"http://localhost:1010/", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // An empty development origin turns the development server off, so only the page scheme's URLs
    // pass.
    EXPECT_EQ(shell::is_own_page_url(c.url, kOrigin, ""), c.production) << c.url;
    EXPECT_EQ(shell::is_own_page_url(c.url, kOrigin, kDev), c.development) << c.url;
  }
}

}  // namespace
