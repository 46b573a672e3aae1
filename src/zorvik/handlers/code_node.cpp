#include "zorvik/handlers/code_node.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/child_process.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unicode.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/graph_file.hpp"
#include "zorvik/handlers/handler_support.hpp"
#include "zorvik/python_provisioning.hpp"

namespace zorvik {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Walks UTF-8 text: each well-formed sequence goes to `valid`, each maximal ill-formed subpart
// to `invalid`.
template <class Valid, class Invalid>
void walk_utf8(std::string_view s, Valid&& valid, Invalid&& invalid) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      invalid(s.substr(i, 1));
      ++i;
      continue;
    }
    size_t k = 1;
    while (k < len && i + k < s.size()) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
      ++k;
    }
    if (k == len)
      valid(s.substr(i, len));
    else
      invalid(s.substr(i, k));
    i += k;
  }
}

// Invalid sequences become U+FFFD.
std::string decode_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  walk_utf8(
      bytes, [&](std::string_view seq) { text.append(seq); },
      [&](std::string_view) { text.append(kReplacement); });
  return text;
}

void append_hex_escape(std::string& out, const char* prefix, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02x", value);
  out += prefix;
  out += buffer;
}

// The inside of a single-quoted Python literal. Bytes that are not UTF-8 become the lone
// surrogates Python itself uses for such bytes in file names, so the path still works there.
std::string python_literal(std::string_view text) {
  std::string out;
  walk_utf8(
      text,
      [&](std::string_view seq) {
        const auto b = static_cast<unsigned char>(seq[0]);
        if (seq.size() == 1) {
          switch (b) {
            case '\\':
              out += "\\\\";
              return;
            case '\'':
              out += "\\'";
              return;
            case '\n':
              out += "\\n";
              return;
            case '\r':
              out += "\\r";
              return;
            case '\t':
              out += "\\t";
              return;
            default:
              if (b < 0x20 || b == 0x7F)
                append_hex_escape(out, "\\x", b);
              else
                out += seq;
              return;
          }
        }
        if (b == 0xC2 && static_cast<unsigned char>(seq[1]) <= 0x9F) {  // C1 controls
          append_hex_escape(out, "\\x", static_cast<unsigned char>(seq[1]));
          return;
        }
        out += seq;
      },
      [&](std::string_view bytes) {
        for (char c : bytes) append_hex_escape(out, "\\udc", static_cast<unsigned char>(c));
      });
  return out;
}

bool is_valid_node_id(const std::string& id) {
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Creates or truncates the file.
platform::Expected<void> write_file(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return platform::make_error(std::strerror(errno));
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return platform::make_error(std::strerror(code));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return platform::make_error(std::strerror(errno));
  return {};
}

platform::Expected<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::make_error(std::strerror(errno));
  std::string data;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return platform::make_error(std::strerror(code));
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Keeps a running child's group in the run's registry, so that a stop can end it. Destroyed
// before the child is reaped, so the registry never signals a reused id.
class Registration {
 public:
  Registration(ChildRegistry* registry, pid_t group)
      : registry_(registry), group_(group), added_(registry != nullptr && registry->add(group)) {}
  ~Registration() {
    if (added_) registry_->remove(group_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  bool refused() const { return registry_ != nullptr && !added_; }

 private:
  ChildRegistry* registry_;
  pid_t group_;
  bool added_;
};

struct Stopped {};
using PythonRun = std::variant<platform::ChildResult, platform::Error, Stopped>;

PythonRun run_python(const std::string& python, const std::string& wrapper,
                     const std::string& work_dir, const shell::AppHandle& app) {
  std::shared_ptr<RunState> run_state;
  if (auto engine = app.state<ZorvikEngine>()) run_state = engine->run_state;
  ChildRegistry* registry = run_state ? &run_state->children : nullptr;

  platform::ChildSpec spec;
  spec.program = python;
  spec.args = {wrapper};
  spec.working_dir = work_dir;
  KELVO_TRY(child, platform::ChildProcess::start(spec));
  Registration registration(registry, child.pid());
  if (registration.refused()) {
    child.terminate();
    return Stopped{};
  }
  KELVO_TRY(result, child.wait());
  // Only a child that the stop ended is stopped; one that finished has a result.
  if (registry != nullptr && registry->stopping() &&
      std::holds_alternative<platform::Signalled>(result.status))
    return Stopped{};
  return std::move(result);
}

// The output document, or the error that ends the node.
platform::Expected<nlohmann::json> collect_output(const std::string& out_path) {
  struct stat st;
  if (::stat(out_path.c_str(), &st) != 0) return platform::make_error("No output file produced");
  auto read = read_file(out_path);
  if (!read) return platform::make_error("Failed to read output: " + read.error());
  const auto& text = *read;
  if (platform::find_invalid_utf8(text))
    return platform::make_error("Failed to read output: stream did not contain valid UTF-8");
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return platform::make_error("Failed to parse output: " + reader_message(e));
  }
  if (document.is_object() && document.contains("error"))
    return platform::make_error(
        document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return document;
}

}  // namespace

std::string format_wrapper(const std::string& work_dir, const std::string& node_id,
                           const std::string& args_file, const std::string& out_file) {
  const std::string dir = python_literal(work_dir);
  const std::string args = python_literal(args_file);
  const std::string out = python_literal(out_file);
  std::string text;
  text += "import json\n";
  text += "import sys\n";
  text += "import traceback\n";
  text += "\n";
  text += "sys.path.insert(0, '" + dir + "')\n";
  text += "from node_" + node_id + " import main\n";
  text += "\n";
  text += "with open('" + args + "') as f:\n";
  text += "    kwargs = json.load(f)\n";
  text += "\n";
  text += "try:\n";
  text += "    try:\n";
  text += "        result = main(**kwargs)\n";
  text += "    except TypeError as e:\n";
  text += "        # Try calling main() with no arguments if kwargs fails\n";
  text += "        result = main()\n";
  text += "    with open('" + out + "', 'w') as out_f:\n";
  text += "        json.dump(result, out_f)\n";
  text += "    print('[ZorvikEngine] Node " + node_id + " executed successfully')\n";
  text += "except Exception as e:\n";
  text += "    with open('" + out + "', 'w') as out_f:\n";
  text += "        json.dump({\"error\": str(e), \"traceback\": traceback.format_exc()}, out_f)\n";
  text += "    print('[ZorvikEngine] Node " + node_id + " failed:', e, file=sys.stderr)\n";
  text += "    sys.exit(1)\n";
  return text;
}

HandlerResult execute_code_node(const Node& node, NodeContext& context, const ParamMap& params,
                                const shell::AppHandle& app) {
  const auto* data = std::get_if<CodeData>(&node.data);
  if (data == nullptr) return fail("NodeData is not Code variant");
  const std::string& id = node.id;
  // The id becomes part of file names and of a Python import line.
  if (!is_valid_node_id(id))
    return fail("Invalid node id '" + id + "': only ASCII letters, digits and '_' are allowed");

  nlohmann::json kwargs = nlohmann::json::object();
  if (auto entry = params.find(id); entry != params.end()) {
    for (const auto& [param, source] : entry->second) {
      auto value = context.find(source);
      if (value == context.end())
        return fail("Input node '" + source + "' for param '" + param + "' on '" + id +
                    "' not found in context");
      kwargs[param] = value->second;
    }
  }

  // A stopping run starts nothing more.
  if (auto engine = app.state<ZorvikEngine>(); engine && engine->run_state->children.stopping())
    return fail("Execution stopped by user");

  auto created = platform::TempDir::create();
  if (!created) return fail("Failed to create temp dir: " + created.error());
  const auto& work = *created;
  const std::string work_dir = work.path().string();
  const std::string code_path = join(work_dir, "node_" + id + ".py");
  const std::string args_path = join(work_dir, "args_" + id + ".json");
  const std::string wrapper_path = join(work_dir, "wrapper_" + id + ".py");
  const std::string out_path = join(work_dir, "out_" + id + ".json");

  if (auto written = write_file(code_path, data->code); !written)
    return fail("Failed to write node code: " + written.error());
  std::string args_text;
  try {
    args_text = kwargs.dump();
  } catch (const nlohmann::json::exception&) {
    args_text = "{}";
  }
  if (auto written = write_file(args_path, args_text); !written)
    return fail("Failed to write args: " + written.error());
  if (auto written = write_file(wrapper_path, format_wrapper(work_dir, id, args_path, out_path));
      !written)
    return fail("Failed to write wrapper: " + written.error());

  const std::string python = resolve_python().value_or("python3");
  auto ran = run_python(python, wrapper_path, work_dir, app);
  if (std::holds_alternative<Stopped>(ran)) return fail("Execution stopped by user");
  if (auto* error = std::get_if<platform::Error>(&ran))
    return fail("Failed to execute Python: " + error->message);
  const auto& child = std::get<platform::ChildResult>(ran);

  auto collected = collect_output(out_path);
  if (!collected) {
    std::cerr << ("[ZorvikEngine][execute_code_node] Error: " + collected.error() + "\nstdout: " +
                  decode_lossy(child.out) + "\nstderr: " + decode_lossy(child.err) + "\n")
              << std::flush;
    return fail(collected.error());
  }
  auto& document = *collected;
  context[id] = document;
  return {std::nullopt, std::move(document)};
}

}  // namespace zorvik
