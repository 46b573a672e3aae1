// The loopback harness over the product's interface, with two calls of its own that stand in for
// Data nodes: "bench_record" sends a burst of "record" events at once, "bench_feed" sends them at
// a steady pace from a thread of its own. Only the dashboard benchmark uses them.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness_main.hpp"
#include "shell/app_handle.hpp"

namespace {

// A slow wave with a little noise, so the summary has peaks to keep.
double sample(std::size_t tag, long i) {
  const double t = static_cast<double>(i);
  return 20.0 + 5.0 * std::sin(t / 300.0 + static_cast<double>(tag)) +
         std::fmod(t * 7919.0, 13.0) / 13.0;
}

void emit_round(const shell::AppHandle& app, const std::vector<std::string>& tags, long i) {
  for (std::size_t k = 0; k < tags.size(); ++k)
    app.emit("record", {{"tag", tags[k]}, {"value", sample(k, i)}});
}

bool bench_command(const std::string& name, const nlohmann::json& args, const shell::AppHandle& app,
                   const shell::Responder& respond) {
  if (name != "bench_record" && name != "bench_feed") return false;
  const auto tags = args.at("tags").get<std::vector<std::string>>();
  const long from = args.value("from", 0L);
  const long count = args.at("count").get<long>();
  if (name == "bench_record") {
    for (long i = from; i < from + count; ++i) emit_round(app, tags, i);
  } else {
    const auto interval = std::chrono::milliseconds(args.value("interval_ms", 500));
    std::thread([app, tags, from, count, interval] {
      auto next = std::chrono::steady_clock::now();
      for (long i = from; i < from + count; ++i) {
        next += interval;
        std::this_thread::sleep_until(next);
        emit_round(app, tags, i);
      }
    }).detach();
  }
  respond(nlohmann::json(nullptr));
  return true;
}

}  // namespace

int main() { harness::run(bench_command); }
