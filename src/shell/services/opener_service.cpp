#include "shell/services/opener_service.hpp"

namespace shell {
namespace {

class OpenerService : public Service {
 public:
  explicit OpenerService(UrlLauncher launcher) : launcher_(std::move(launcher)) {}

  platform::Expected<ScopedArguments> scoped_arguments(const std::string& operation,
                                                       const nlohmann::json& payload,
                                                       const AppHandle&) override {
    if (operation != "open_url") return ScopedArguments{};
    auto url = payload.is_object() ? payload.find("url") : payload.end();
    if (!payload.is_object() || url == payload.end() || !url->is_string())
      return platform::make_error(argument_error(operation, "url", "expected a string"));
    return ScopedArguments{{}, url->get<std::string>()};
  }

  // The authority has admitted the URL by the link-opening scope before this runs.
  CallAnswer call(const std::string& operation, const nlohmann::json& payload,
                  ServiceEnv&) override {
    if (operation != "open_url") return not_supported("plugin:opener|" + operation);
    const auto& text = payload["url"].get_ref<const std::string&>();
    if (!launcher_) return refuse("no handler to open url " + text);
    if (auto launched = launcher_(text); !launched) return refuse(launched.error());
    return nlohmann::json(nullptr);
  }

 private:
  UrlLauncher launcher_;
};

}  // namespace

std::shared_ptr<Service> make_opener_service(UrlLauncher launcher) {
  return std::make_shared<OpenerService>(std::move(launcher));
}

// A plain primary click the page left alone, without Meta or Alt, on a link that opens a new
// window or is clicked with Ctrl or Shift, to another origin with a web, mail or phone scheme.
const std::string& opener_page_script() {
  static const std::string script = R"js((() => {
  const post = (url) => {
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvo;
    if (!channel) return;
    const call = { id: 'opener-' + Date.now(), cmd: 'plugin:opener|open_url', payload: { url } };
    channel.postMessage(JSON.stringify(call)).catch(() => {});
  };
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const start = e.target instanceof Element ? e.target : null;
    const link = start && start.closest('a[href]');
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch (_) { return; }
    if (url.origin === window.location.origin) return;
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    post(url.href);
  });
})();)js";
  return script;
}

Plugin opener_plugin(UrlLauncher launcher) {
  return {"opener", make_opener_service(std::move(launcher)), opener_page_script()};
}

}  // namespace shell
