/*
 * Keeps the page's event listeners in registration order, each holding a weak reference to the
 * page's sink. listen hands out ids counting up from 1. unlisten removes a listener only for the
 * same id, event and sink. deliver first drops listeners whose sink is gone, then sends to the
 * rest.
 */
#include "shell/event_hub.hpp"

#include <algorithm>

namespace shell {

std::uint64_t EventHub::listen(std::string event, std::uint64_t handler,
                               std::weak_ptr<EventSink> sink) {
  const auto id = next_id_++;
  listeners_.push_back({id, std::move(event), handler, std::move(sink)});
  return id;
}

bool EventHub::unlisten(const std::string& event, std::uint64_t id,
                        const std::weak_ptr<EventSink>& sink) {
  auto same_page = [&](const Listener& l) {
    // Comparing owners both ways tests for the same control block, which still works after the
    // sink has expired.
    return !l.sink.owner_before(sink) && !sink.owner_before(l.sink);
  };
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.id == id && l.event == event && same_page(l);
  });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void EventHub::deliver(const std::string& event, const nlohmann::json& payload) {
  std::erase_if(listeners_, [](const Listener& l) { return l.sink.expired(); });
  // A handler may listen or unlisten while we deliver: walk a snapshot.
  const auto snapshot = listeners_;
  for (const auto& l : snapshot) {
    if (l.event != event) continue;
    if (auto sink = l.sink.lock()) {
      sink->deliver({{"event", event}, {"id", l.id}, {"handler", l.handler}, {"payload", payload}});
    }
  }
}

}  // namespace shell
