/*
 * Finds the Python modules that node code imports and installs with pip those the interpreter
 * lacks. scan_dependencies walks a document's scripts and their nodes, and scan_code reads each
 * node's code line by line, collecting the first dotted name after "import " or "from ".
 * install_missing_packages sets aside standard-library names and names that are not dotted
 * identifiers. It then asks one interpreter process which of the remaining top-level modules it
 * can import, and falls back to "pip show" per name before running "pip install". Outcomes are
 * reported only through log_out and log_err; nothing is returned.
 */
#include "zorvik/dependency.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace zorvik {

using platform::log_err;
using platform::log_out;

namespace {

// Matched exactly against a whole import name, so a dotted name such as "os.path" is not in the
// list and is not skipped as standard library; the batch query later finds "os" instead.
constexpr std::array<std::string_view, 105> kStandardLibrary = {
    "abc",         "argparse",        "array",        "asyncio",   "base64",
    "binascii",    "bisect",          "builtins",     "calendar",  "cmath",
    "collections", "concurrent",      "contextlib",   "copy",      "csv",
    "ctypes",      "datetime",        "decimal",      "difflib",   "dis",
    "enum",        "errno",           "faulthandler", "fnmatch",   "functools",
    "gc",          "getopt",          "getpass",      "gettext",   "glob",
    "gzip",        "hashlib",         "heapq",        "hmac",      "html",
    "http",        "imaplib",         "imp",          "importlib", "inspect",
    "io",          "ipaddress",       "itertools",    "json",      "keyword",
    "linecache",   "locale",          "logging",      "lzma",      "math",
    "mimetypes",   "multiprocessing", "numbers",      "operator",  "os",
    "pathlib",     "pickle",          "platform",     "plistlib",  "pprint",
    "profile",     "pstats",          "queue",        "random",    "re",
    "readline",    "resource",        "sched",        "secrets",   "select",
    "selectors",   "shlex",           "shutil",       "signal",    "site",
    "socket",      "sqlite3",         "ssl",          "stat",      "string",
    "struct",      "subprocess",      "sys",          "sysconfig", "tabnanny",
    "tarfile",     "tempfile",        "textwrap",     "threading", "time",
    "timeit",      "trace",           "traceback",    "types",     "typing",
    "unittest",    "urllib",          "uuid",         "venv",      "warnings",
    "wave",        "weakref",         "webbrowser",   "xml",       "zipfile",
};

// The leading run of non-white-space characters. White space is what trim removes, so the two
// always agree on it.
std::string_view first_word(std::string_view text) {
  // Steps one UTF-8 sequence at a time so that a multi-byte white-space character is tested whole;
  // for "numpy as np" it stops at the space and gives "numpy".
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = platform::next_utf8(text, i).size;
    if (platform::trim(text.substr(i, len)).empty()) break;
    i += len;
  }
  return text.substr(0, i);
}

void scan_line(std::string_view raw, DependencySet& names) {
  const std::string_view line = platform::trim(raw);
  // The line is trimmed first, so an indented import counts, but the keyword must be followed by a
  // plain space: "import\tos" is ignored. Each comma-separated part then gives its first word, so
  // "import os, sys as s" yields "os" and "sys".
  if (line.size() >= 7 && line.substr(0, 7) == "import ") {
    std::string_view rest = line.substr(7);
    while (true) {
      // On the last part comma is npos, and substr(0, npos) takes the rest of the line.
      const size_t comma = rest.find(',');
      const std::string_view word = first_word(platform::trim(rest.substr(0, comma)));
      if (!word.empty()) names.emplace(word);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else if (line.size() >= 5 && line.substr(0, 5) == "from ") {
    // Only the module after "from" is taken: "from a.b import c" yields "a.b", and "from . import
    // x" yields ".", which install_missing_packages later rejects.
    const std::string_view word = first_word(platform::trim(line.substr(5)));
    if (!word.empty()) names.emplace(word);
  }
}

void scan_code(std::string_view code, DependencySet& names) {
  while (true) {
    const size_t feed = code.find('\n');
    std::string_view line = code.substr(0, feed);
    // A trailing carriage return is dropped so that CRLF text scans like LF text; the text after
    // the last newline is scanned too, and an empty final piece adds nothing.
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    scan_line(line, names);
    if (feed == std::string_view::npos) break;
    code.remove_prefix(feed + 1);
  }
}

bool is_standard_library(const std::string& name) {
  return std::find(kStandardLibrary.begin(), kStandardLibrary.end(), name) !=
         kStandardLibrary.end();
}

// Counts as installed only when pip show exits with 0 and prints something; an interpreter that
// cannot be started counts as not installed.
bool is_installed(const std::string& python, const std::string& name) {
  platform::ChildSpec spec;
  spec.program = python;
  spec.args = {"-m", "pip", "show", name};
  auto ran = platform::run_child(spec);
  return ran && platform::exited_with(ran->status, 0) && !ran->out.empty();
}

// An import name is not a distribution name (serial comes from pyserial, cv2 from
// opencv-python), so pip is only asked about what the interpreter itself cannot import. The
// names arrive as arguments, never as code. The current directory is dropped from the search
// path: a node runs in a directory of its own and would not see it.
constexpr const char* kFindModules =
    "import importlib.util, sys\n"
    "if sys.path and sys.path[0] == '': del sys.path[0]\n"
    "for name in sys.argv[1:]:\n"
    "    try: found = name.isidentifier() and importlib.util.find_spec(name) is not None\n"
    "    except Exception: found = False\n"
    "    print(1 if found else 0)\n";

// The text before the first dot, or the whole name when there is none: "a.b.c" gives "a".
std::string top_level(const std::string& name) { return name.substr(0, name.find('.')); }

// The top-level modules of names that the interpreter finds, asked of one process; nothing when
// that process gives no usable answer.
std::optional<std::set<std::string>> findable_modules(const std::string& python,
                                                      const std::vector<std::string>& names) {
  // The set removes duplicates and fixes the order. The modules go to the child in that order, and
  // its answers are read back in the same order.
  std::set<std::string> modules;
  for (const auto& name : names) modules.insert(top_level(name));
  platform::ChildSpec spec;
  spec.program = python;
  spec.args = {"-c", kFindModules};
  spec.args.insert(spec.args.end(), modules.begin(), modules.end());
  auto ran = platform::run_child(spec);
  if (!ran || !platform::exited_with(ran->status, 0)) return std::nullopt;

  std::set<std::string> found;
  std::string_view answers = ran->out;
  for (const auto& module : modules) {
    // Each module must have exactly one "0\n" or "1\n" line. With modules {numpy, serial} and
    // output "1\n0\n", found is {numpy}. A short, malformed or overlong answer discards
    // everything, and the caller then asks pip.
    if (answers.size() < 2 || answers[1] != '\n') return std::nullopt;
    if (answers[0] == '1')
      found.insert(module);
    else if (answers[0] != '0')
      return std::nullopt;
    answers.remove_prefix(2);
  }
  if (!answers.empty()) return std::nullopt;
  return found;
}

// A dotted run of identifiers. Anything else can never be imported, and pip would read it as
// an option ("-r file") or a path ("." installs the current directory), so it never reaches pip.
bool is_import_name(std::string_view name) {
  // at_start is true at the name's start and right after each dot, where neither a digit nor
  // another dot may come. Ending in that state rejects "" and "a.", so "a1.b" passes while "1a",
  // ".a" and "a..b" do not. Non-ASCII bytes pass unchecked.
  bool at_start = true;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '.') {
      if (at_start) return false;
      at_start = true;
    } else if (std::isalpha(byte) || c == '_' || byte >= 0x80 ||
               (!at_start && std::isdigit(byte))) {
      at_start = false;
    } else {
      return false;
    }
  }
  return !at_start;
}

bool install(const std::string& python, const std::string& name) {
  platform::ChildSpec spec;
  spec.program = python;
  spec.args = {"-m", "pip", "install", name};
  // All three streams are inherited, so pip's output goes straight to this process's terminal and
  // only the exit status is checked.
  spec.input = platform::InputMode::Inherit;
  spec.output = platform::OutputMode::Inherit;
  spec.error = platform::OutputMode::Inherit;
  auto ran = platform::run_child(spec);
  return ran && platform::exited_with(ran->status, 0);
}

}  // namespace

DependencySet scan_dependencies(const nlohmann::json& document) {
  DependencySet names;
  // Each part of the expected shape {"scripts": [{"nodes": [...]}]} that is missing or of the
  // wrong type is skipped silently, which gives fewer names rather than an error.
  if (!document.is_object()) return names;
  const auto scripts = document.find("scripts");
  if (scripts == document.end() || !scripts->is_array()) return names;
  for (const auto& script : *scripts) {
    if (!script.is_object()) continue;
    const auto nodes = script.find("nodes");
    if (nodes == script.end() || !nodes->is_array()) continue;
    for (const auto& node : *nodes) scan_node_dependencies(node, names);
  }
  return names;
}

// Reads data.code of one node, and any other node shape adds nothing. names keeps whatever earlier
// calls added.
void scan_node_dependencies(const nlohmann::json& node, DependencySet& names) {
  if (!node.is_object()) return;
  const auto data = node.find("data");
  if (data == node.end() || !data->is_object()) return;
  const auto code = data->find("code");
  if (code == data->end() || !code->is_string()) return;
  scan_code(code->get_ref<const std::string&>(), names);
}

void install_missing_packages(const std::string& python, const DependencySet& names) {
  // Only names that could reach the batch query are sent to it; with none left, findable stays
  // empty and no interpreter is started here.
  std::vector<std::string> outside;
  for (const auto& name : names)
    if (!is_standard_library(name) && is_import_name(name)) outside.push_back(name);
  std::optional<std::set<std::string>> findable;
  if (!outside.empty()) findable = findable_modules(python, outside);

  for (const auto& name : names) {
    if (is_standard_library(name)) {
      log_out("[ZorvikEngine] Skipping stdlib package: " + name);
      continue;
    }
    // Such a name never reaches pip; it is reported as an install that failed.
    if (!is_import_name(name)) {
      log_out("[ZorvikEngine] Installing missing package: " + name);
      log_err("[ZorvikEngine] Failed to install: " + name);
      continue;
    }
    // Matched by top-level module, so "numpy.linalg" counts when "numpy" imports. When the batch
    // query gave no answer or did not find the module, pip show decides by the name as written.
    if ((findable && findable->count(top_level(name)) != 0) || is_installed(python, name)) {
      log_out("[ZorvikEngine] Package already installed: " + name);
      continue;
    }
    log_out("[ZorvikEngine] Installing missing package: " + name);
    // Either way the loop goes on with the next name; a failed install stops nothing.
    if (install(python, name))
      log_out("[ZorvikEngine] Successfully installed: " + name);
    else
      log_err("[ZorvikEngine] Failed to install: " + name);
  }
}

}  // namespace zorvik
