#pragma once
// The page's event listeners and the delivery of events to them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

// One page's way to receive events (a web view, an event socket). Used on the loop thread only.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // message: {"event", "id" (the listener), "handler" (the page's callback), "payload"}
  virtual void deliver(const nlohmann::json& message) = 0;
};

// Loop thread only: emits from other threads reach it through the application's loop queue.
class EventHub {
 public:
  // The new listener's id.
  std::uint64_t listen(std::string event, std::uint64_t handler, std::weak_ptr<EventSink> sink);
  // False when that page has no listener with that id and event.
  bool unlisten(const std::string& event, std::uint64_t id, const std::weak_ptr<EventSink>& sink);
  // Every live listener of the event, in registration order; listeners of gone pages are dropped.
  void deliver(const std::string& event, const nlohmann::json& payload);
  std::size_t listener_count() const { return listeners_.size(); }

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::uint64_t handler;
    std::weak_ptr<EventSink> sink;
  };
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace shell
