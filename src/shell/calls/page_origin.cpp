/*
 * Tells whether a page address lies under the application's page origin or its development server.
 */
#include "shell/calls/page_origin.hpp"

namespace shell {
namespace {

bool is_under(std::string_view url, std::string_view origin) {
  // An empty origin admits nothing, and the '/' after the prefix stops a longer host that merely
  // starts with the origin from matching.
  return !origin.empty() && url.size() > origin.size() && url.starts_with(origin) &&
         url[origin.size()] == '/';
}

}  // namespace

bool is_own_page_url(std::string_view url, std::string_view page_origin,
                     std::string_view dev_server) {
  return is_under(url, page_origin) || is_under(url, dev_server);
}

}  // namespace shell
