#pragma once
// The one seam between the core and the ways it shows its pages (the product window, the
// loopback harness): a backend moves pages, text and its event loop; the core starts it, decides
// who a call comes from, answers the call and turns events into the page's text.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "shell/application.hpp"

namespace shell {

// The pages are shown; the event loop may run.
struct PagesOpen {};
// The backend has reported its own failure; the process ends with this code.
struct EndWithCode {
  int exit_code;
};
// Or an error: the start is refused with it.
using Opening = std::variant<PagesOpen, EndWithCode, platform::Error>;

// Where a backend serves the application's own pages ("<origin>/..."); dev_server is empty but
// in development builds of the window.
struct OwnPages {
  std::string origin;
  std::string dev_server;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the application's pages: its windows, or a server for them. On the loop thread; the
  // application has at least one window.
  virtual Opening open(std::shared_ptr<Application> app) = 0;
  // Once open.
  virtual OwnPages own_pages() const = 0;
  // What has queue.drain() run soon on the loop thread; it is called from any thread.
  virtual std::function<void()> waker(LoopQueue& queue) = 0;
  // Runs the event loop to its end; the loop's exit code.
  virtual int run_loop() = 0;
};

// Opens the backend's pages, hands queued work to its loop and runs the loop: the loop's exit
// code, the backend's own code when it could not open, or the error that refused the start (an
// application without a window is refused before its backend opens).
platform::Expected<int> run_backend(const std::shared_ptr<Application>& app, Backend& backend);

// JSON text for the page; invalid UTF-8 in a value is replaced rather than fatal.
std::string page_json(const nlohmann::json& value);

// True for an address under the backend's own pages.
bool is_own_page(const Backend& backend, std::string_view url);

// One page call as a backend receives it.
struct IncomingCall {
  std::string window_label;  // the window the page plays
  std::string page_url;      // the calling page's address; empty when unknown
  std::weak_ptr<EventSink> events;
  std::string_view message;  // {"id", "cmd", "payload"}
};

// The answer's JSON text goes to reply once, on the loop thread: at once, or later for calls
// that run elsewhere (the file system's worker). The page is local when it is one of the
// backend's own pages.
void answer_page_call(Application& app, const Backend& backend, const IncomingCall& call,
                      std::function<void(const std::string&)> reply);

// A page's event sink for a backend that hands the page JSON text.
class PageTextSink : public EventSink {
 public:
  void deliver(const nlohmann::json& message) final { send_text(page_json(message)); }

 protected:
  virtual void send_text(const std::string& text) = 0;
};

}  // namespace shell
