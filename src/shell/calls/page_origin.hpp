#pragma once
// Which page addresses count as the application's own pages for the permission authority.
#include <string_view>

namespace shell {

// True for an address under page_origin ("<origin>/..."), and under dev_server when that is not
// empty (development builds, whose page comes from the front end's development server).
bool is_own_page_url(std::string_view url, std::string_view page_origin,
                     std::string_view dev_server);

}  // namespace shell
