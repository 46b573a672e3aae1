#pragma once
// The link-opening service: admitted URLs go to the desktop's default handler.
#include <functional>
#include <memory>
#include <string>

#include "platform/expected.hpp"
#include "shell/services/plugin.hpp"
#include "shell/services/service.hpp"

namespace shell {

// Hands a URL to the desktop's default handler: success, else the reason.
using UrlLauncher = std::function<platform::Expected<void>(const std::string& url)>;

// open_url {"url"}; reveal_item_in_dir answers not supported.
std::shared_ptr<Service> make_opener_service(UrlLauncher launcher);

// The page script that sends qualifying link clicks to open_url.
const std::string& opener_page_script();

// The service and its page script as the plugin "opener".
Plugin opener_plugin(UrlLauncher launcher);

}  // namespace shell
