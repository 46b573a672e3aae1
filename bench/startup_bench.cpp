// Start-up of the product window against a bare WebKitGTK window (bench/startup/bare_window.cpp):
// from exec to the first frame with page content on screen, launched in turn, with the ratio of
// the medians and the median of the run-by-run ratios. "Painted" is read from the screen: the
// window (the one top-level of at least 1000 x 700 pixels) is grabbed every 2 ms until it shows
// dark text on a light page, which neither an undrawn window (black) nor an empty background has.
// Both start with a data directory of their own, reused across runs after one unmeasured warm-up
// start. At the painted frame the CPU time that each thread of the program and of its child
// processes (the web and network processes) has used so far is read from /proc, so the report shows
// which thread the extra time of the product went to (page script and layout, rasterising,
// compositing).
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
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// CPU milliseconds by "<process name>/<thread name>"; threads of one name are added up.
using ThreadCpu = std::map<std::string, double>;

struct Timing {
  double mapped_ms = 0;
  double painted_ms = 0;
  ThreadCpu cpu;
};

struct ProcStat {
  std::string name;
  pid_t parent = 0;
  double cpu_ms = 0;
};

// /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat: the name in parentheses, then the parent
// (4th field) and user and system time (14th and 15th), in clock ticks.
std::optional<ProcStat> read_stat(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat stat;
  stat.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  double user = 0, system = 0;
  rest >> field >> stat.parent;
  for (int i = 0; i < 9; ++i) rest >> field;
  rest >> user >> system;
  if (!rest) return std::nullopt;
  stat.cpu_ms = (user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return stat;
}

// Every thread of `root` and of the processes below it.
ThreadCpu thread_cpu(pid_t root) {
  std::map<pid_t, ProcStat> processes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    if (auto stat = read_stat(entry.path() / "stat")) processes[pid] = *stat;
  }
  std::set<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, stat] : processes)
      if (tree.count(stat.parent) && tree.insert(pid).second) grew = true;
  }
  ThreadCpu cpu;
  for (pid_t pid : tree) {
    auto process = processes.find(pid);
    if (process == processes.end()) continue;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : fs::directory_iterator(tasks, ec))
      if (auto stat = read_stat(task.path() / "stat"))
        cpu[process->second.name + "/" + stat->name] += stat->cpu_ms;
  }
  return cpu;
}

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
        t.cpu = thread_cpu(pid);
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
  std::vector<double> mapped[2], painted[2], ratios;
  std::vector<ThreadCpu> cpu[2];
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
      cpu[which].push_back(std::move(timing->cpu));
    }
    ratios.push_back(painted[1].back() / painted[0].back());
  }
  for (int which = 0; which < 2; ++which) {
    std::printf(
        "%-24s mapped %7.1f ms   painted %7.1f ms   (median of %d; painted min %.1f max %.1f)\n",
        names[which], median(mapped[which]), median(painted[which]), runs,
        *std::min_element(painted[which].begin(), painted[which].end()),
        *std::max_element(painted[which].begin(), painted[which].end()));
  }
  const double bare = median(painted[0]), product = median(painted[1]);
  std::printf("ratio painted: %.2fx (%+.0f ms); run by run: median %.2fx, min %.2fx, max %.2fx\n",
              product / bare, product - bare, median(ratios),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));

  // Median CPU per thread up to the painted frame, the product's largest first. The two main
  // processes have different names; they share one row.
  auto row_name = [&](const std::string& key) {
    for (const auto& program : programs) {
      const std::string name = fs::path(program).filename().string().substr(0, 15);
      if (key == name + "/" + name) return std::string("main process");
    }
    return key;
  };
  std::map<std::string, std::vector<double>> rows[2];
  for (int which = 0; which < 2; ++which)
    for (const auto& run : cpu[which]) {
      std::map<std::string, double> by_row;
      for (const auto& [key, ms] : run) by_row[row_name(key)] += ms;
      for (const auto& [row, ms] : by_row) rows[which][row].push_back(ms);
    }
  // A thread missing from a run used no time in it.
  auto row_median = [&](int which, const std::string& row) {
    auto values = rows[which].count(row) ? rows[which].at(row) : std::vector<double>();
    values.resize(cpu[which].size(), 0.0);
    return median(values);
  };
  std::vector<std::pair<double, std::string>> order;
  std::set<std::string> all;
  for (const auto& side : rows)
    for (const auto& [row, values] : side) all.insert(row);
  for (const auto& row : all)
    order.emplace_back(-std::max(row_median(1, row), row_median(0, row)), row);
  std::sort(order.begin(), order.end());
  std::printf("\nCPU ms up to the painted frame (median)   %10s %10s\n", "bare", "Kelvo");
  double totals[2] = {0, 0};
  for (const auto& [negative, row] : order) {
    const double b = row_median(0, row), k = row_median(1, row);
    totals[0] += b;
    totals[1] += k;
    if (std::max(b, k) >= 5) std::printf("  %-40s %10.0f %10.0f\n", row.c_str(), b, k);
  }
  std::printf("  %-40s %10.0f %10.0f\n", "all threads (sum of medians)", totals[0], totals[1]);
  XCloseDisplay(display);
  return 0;
}
