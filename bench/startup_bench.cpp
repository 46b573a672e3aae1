// Start-up of the product window against a bare WebKitGTK window (bench/startup/bare_window.cpp):
// from exec to the first frame with page content on screen, launched in turn, with the ratio of
// the medians. "Painted" is read from the screen: the window (the one top-level of at least
// 1000 x 700 pixels) is grabbed every 2 ms until it shows dark text on a light page, which
// neither an undrawn window (black) nor an empty background has. Both start with a data directory
// of their own, reused across runs after one unmeasured warm-up start.
//
// Run (the X server must be one that no one else draws on):
//   cmake --build build --target startup_bench bare_window kelvo
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/startup_bench [runs [product executable]]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Timing {
  double mapped_ms = 0;
  double painted_ms = 0;
};

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

std::optional<Window> product_sized_window(Display* display) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
        a.width >= 1000 && a.height >= 700)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// Text on a light page, on a 4-pixel grid: some dark pixels, and light ones for most of the
// window. A window that is mapped but not yet drawn reads all black; an empty background has no
// dark pixel at all.
bool shows_text(Display* display, Window window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return false;
  XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  int dark = 0, light = 0, samples = 0;
  if (image->bits_per_pixel == 32) {
    for (int y = 0; y < image->height; y += 4) {
      const auto* row =
          reinterpret_cast<const unsigned char*>(image->data + y * image->bytes_per_line);
      for (int x = 0; x < image->width; x += 4, ++samples) {
        const unsigned char* p = row + 4 * x;
        if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark;
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++light;
      }
    }
  }
  XDestroyImage(image);
  return dark >= 40 && light * 2 > samples;
}

std::vector<std::string> environment_for(const fs::path& root) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0)) env.push_back(entry);
  }
  env.push_back("HOME=" + (root / "home").string());
  env.push_back("XDG_DATA_HOME=" + (root / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
  env.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
  env.push_back("XDG_STATE_HOME=" + (root / "state").string());
  for (const char* dir : {"home", "data", "config", "cache", "state"})
    fs::create_directories(root / dir);
  return env;
}

std::optional<Timing> launch(Display* display, const std::string& program, const fs::path& root) {
  auto env_text = environment_for(root);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;

  auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  std::optional<Timing> timing;
  Timing t;
  while (ms() < 30000) {
    if (auto window = product_sized_window(display)) {
      if (t.mapped_ms == 0) t.mapped_ms = ms();
      if (shows_text(display, *window)) {
        t.painted_ms = ms();
        timing = t;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // Let the web processes go before the next start.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return timing;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0
                   : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display: run under xvfb-run (see the comment at the top)\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  const std::string programs[2] = {KELVO_BENCH_BARE_WINDOW,
                                   argc > 2 ? argv[2] : KELVO_BENCH_PRODUCT};
  const char* names[2] = {"bare WebKitGTK window", "Kelvo home page"};
  auto temp = platform::TempDir::create().value();
  std::vector<double> mapped[2], painted[2];
  for (int which = 0; which < 2; ++which)
    launch(display, programs[which], temp.path() / names[which]);
  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < 2; ++k) {
      const int which = (run + k) % 2;  // alternate which one goes first
      auto timing = launch(display, programs[which], temp.path() / names[which]);
      if (!timing) {
        std::fprintf(stderr, "%s: no painted frame within 30 s\n", names[which]);
        return 1;
      }
      mapped[which].push_back(timing->mapped_ms);
      painted[which].push_back(timing->painted_ms);
    }
  }
  for (int which = 0; which < 2; ++which) {
    std::printf(
        "%-24s mapped %7.1f ms   painted %7.1f ms   (median of %d; painted min %.1f max %.1f)\n",
        names[which], median(mapped[which]), median(painted[which]), runs,
        *std::min_element(painted[which].begin(), painted[which].end()),
        *std::max_element(painted[which].begin(), painted[which].end()));
  }
  const double bare = median(painted[0]), product = median(painted[1]);
  std::printf("ratio painted: %.2fx (%+.0f ms)\n", product / bare, product - bare);
  XCloseDisplay(display);
  return 0;
}
