/*
 * Runs a Code node as a Python child process. The node's inputs are gathered from the context into
 * keyword arguments. Its code, the arguments as JSON and a generated wrapper are written into a
 * fresh temporary directory, under names built from the node id. The wrapper imports main from the
 * code, calls it, and writes the result, or an {"error", "traceback"} object, to an output file.
 * collect_output reads that file, and its document becomes the node's output and its context
 * entry, while the run's child registry lets a stop end the child.
 */
#include "zorvik/handlers/code_node.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "platform/child_process.hpp"
#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/path.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unicode.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/handlers/handler_support.hpp"
#include "zorvik/json_text.hpp"
#include "zorvik/python_provisioning.hpp"

namespace zorvik {

using platform::log_err;

namespace {

// Appends prefix and then value as at least two lower-case hex digits; for example ("\\x", 7)
// gives \x07.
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
  for (std::size_t i = 0; i < text.size();) {
    const platform::Utf8Step step = platform::next_utf8(text, i);
    const std::string_view seq = text.substr(i, step.size);
    i += step.size;
    if (!step.valid()) {
      for (char c : seq) append_hex_escape(out, "\\udc", static_cast<unsigned char>(c));
      continue;
    }
    const auto b = static_cast<unsigned char>(seq[0]);
    if (seq.size() == 1) {
      switch (b) {
        case '\\':
          out += "\\\\";
          continue;
        case '\'':
          out += "\\'";
          continue;
        case '\n':
          out += "\\n";
          continue;
        case '\r':
          out += "\\r";
          continue;
        case '\t':
          out += "\\t";
          continue;
        default:
          if (b < 0x20 || b == 0x7F)
            append_hex_escape(out, "\\x", b);
          else
            out += seq;
          continue;
      }
    }
    // A valid multi-byte sequence has a code point of at least 0x80, so this takes only U+0080 to
    // U+009F. These are written as \x80 to \x9f, which Python reads as the same code points.
    if (step.code_point <= 0x9F) {  // C1 controls
      append_hex_escape(out, "\\x", static_cast<unsigned>(step.code_point));
      continue;
    }
    out += seq;
  }
  return out;
}

// Only ASCII letters, digits and '_' pass; an empty id passes as well, because the loop never
// runs.
bool is_valid_node_id(const std::string& id) {
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

struct Stopped {};
using PythonRun = std::variant<platform::ChildResult, platform::Error, Stopped>;

// Starts the wrapper under python in work_dir and waits for it. Without an engine state there is
// no registry, so the child is neither registered nor ever reported as stopped.
PythonRun run_python(const std::string& python, const std::string& wrapper,
                     const std::string& work_dir, const shell::AppHandle& app) {
  std::shared_ptr<RunState> run_state;
  if (auto engine = app.state<ZorvikEngine>()) run_state = engine->run_state;
  ChildRegistry* registry = run_state ? &run_state->children : nullptr;

  platform::ChildSpec spec;
  spec.program = python;
  spec.args = {wrapper};
  spec.working_dir = work_dir;
  KELVO_TRY(started, platform::ChildProcess::start(spec));
  // The run keeps its share until nothing of the child is left, so the node's result never
  // waits for what the code left running, and the run's end or a stop still ends it.
  auto child = std::make_shared<platform::ChildProcess>(std::move(started));
  // When the registry refuses the child, the child is terminated at once and the node counts as
  // stopped.
  if (registry != nullptr && !registry->add(child)) {
    child->terminate();
    return Stopped{};
  }
  KELVO_TRY(result, child->wait());
  // Only a child that the stop ended is stopped; one that finished has a result.
  if (registry != nullptr && registry->stopping() &&
      std::holds_alternative<platform::Signalled>(result.status))
    return Stopped{};
  return std::move(result);
}

// The output document, or the error that ends the node.
platform::Expected<nlohmann::json> collect_output(const std::string& out_path) {
  struct stat st;
  // No file at all means the wrapper reached neither of its writes, as when the import or the
  // argument file fails before its try block.
  if (::stat(out_path.c_str(), &st) != 0) return platform::make_error("No output file produced");
  std::string text;
  // Only a regular file is read: the code may have put a FIFO or a device in its place.
  if (const auto error = platform::read_regular_file(out_path, text))
    return platform::make_error("Failed to read output: " + error.message());
  if (platform::find_invalid_utf8(text))
    return platform::make_error("Failed to read output: stream did not contain valid UTF-8");
  // Python writes a NaN or infinite float as a bare word; such a reading is null here.
  if (auto replaced = nonfinite_as_null(text)) text = std::move(*replaced);
  auto parsed = parse_json(text);
  if (!parsed) return platform::make_error("Failed to parse output: " + parsed.error());
  nlohmann::json& document = *parsed;
  // The wrapper's failure object has an "error" member, so any object output with that member ends
  // the node, even one that main returned. Its whole compact text becomes the message.
  if (document.is_object() && document.contains("error"))
    return platform::make_error(
        document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return std::move(document);
}

}  // namespace

// Paths go through python_literal because they sit inside single-quoted literals. node_id is
// inserted raw, which is why execute_code_node checks it with is_valid_node_id first.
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
  // Any TypeError from main(**kwargs), including one raised inside main, leads to a second call
  // with no arguments.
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
  // params maps this node's parameter names to the ids of the nodes whose context values feed
  // them. Every source must already be in the context, or the node fails before anything is
  // written.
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
  // The code file has to be named node_<id>.py, because the wrapper puts work_dir first on
  // sys.path and imports node_<id>.
  const std::string code_path = platform::join_path(work_dir, "node_" + id + ".py");
  const std::string args_path = platform::join_path(work_dir, "args_" + id + ".json");
  const std::string wrapper_path = platform::join_path(work_dir, "wrapper_" + id + ".py");
  const std::string out_path = platform::join_path(work_dir, "out_" + id + ".json");

  if (const auto error = platform::write_whole_file(code_path, data->code))
    return fail("Failed to write node code: " + error.message());
  std::string args_text;
  // dump throws when a string in kwargs is not valid UTF-8; in that case main gets no keyword
  // arguments.
  try {
    args_text = kwargs.dump();
  } catch (const nlohmann::json::exception&) {
    args_text = "{}";
  }
  if (const auto error = platform::write_whole_file(args_path, args_text))
    return fail("Failed to write args: " + error.message());
  if (const auto error = platform::write_whole_file(
          wrapper_path, format_wrapper(work_dir, id, args_path, out_path)))
    return fail("Failed to write wrapper: " + error.message());

  // Without a provisioned interpreter, "python3" is the program name.
  const std::string python = resolve_python().value_or("python3");
  auto ran = run_python(python, wrapper_path, work_dir, app);
  if (std::holds_alternative<Stopped>(ran)) return fail("Execution stopped by user");
  if (auto* error = std::get_if<platform::Error>(&ran))
    return fail("Failed to execute Python: " + error->message);
  // The child's exit status is not consulted; success or failure is read from the output file
  // alone.
  const auto& child = std::get<platform::ChildResult>(ran);

  auto collected = collect_output(out_path);
  if (!collected) {
    // The child's stdout and stderr are logged only when the output fails, and are made valid
    // UTF-8 first.
    log_err("[ZorvikEngine][execute_code_node] Error: " + collected.error() + "\nstdout: " +
            platform::to_valid_utf8(child.out) + "\nstderr: " + platform::to_valid_utf8(child.err));
    return fail(collected.error());
  }
  auto& document = *collected;
  // The document is stored under the node id for later nodes, and a copy is returned as the
  // output.
  context[id] = document;
  return {std::nullopt, std::move(document)};
}

}  // namespace zorvik
