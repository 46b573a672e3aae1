#include "zorvik/run_error.hpp"

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

namespace zorvik {

using nlohmann::json;

namespace {

// A toast shows a line, not a document: anything longer is cut.
constexpr std::size_t kShownBytes = 300;
// An error names at most a few nested error documents; each place is tried with one parse.
constexpr int kDocumentPlaces = 8;

std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

// The last line with anything on it: a traceback's own "Type: message" line.
std::string_view last_line(std::string_view text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos) return {};
  text = text.substr(0, end + 1);
  const auto start = text.find_last_of("\r\n");
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

// At most kShownBytes, never ending inside a UTF-8 sequence.
std::string clipped(std::string_view text) {
  if (text.size() <= kShownBytes) return std::string(text);
  std::size_t end = kShownBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\xE2\x80\xA6";  // U+2026
}

// The text of an error document that fills the rest of the error from here.
std::optional<std::string> document_text(std::string_view rest) {
  const json document = json::parse(rest, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  const auto error = document.find("error");
  if (error == document.end() || !error->is_string()) return std::nullopt;
  std::string_view text = first_line(error->get_ref<const std::string&>());
  // An exception without a message (a bare raise) is named by its traceback.
  const auto traceback = document.find("traceback");
  if (text.empty() && traceback != document.end() && traceback->is_string())
    text = last_line(traceback->get_ref<const std::string&>());
  return std::string(text);
}

void send(const shell::AppHandle& app, json payload) {
  try {
    app.emit(kRunErrorEvent, payload);
  } catch (...) {
    // As with every event: a failure to send it is ignored.
  }
}

}  // namespace

std::string error_summary(std::string_view error) {
  // The document begins the error, or follows a prefix's ": ".
  std::size_t at = 0;
  for (int tried = 0; tried < kDocumentPlaces && at != std::string_view::npos; ++tried) {
    if (at < error.size() && error[at] == '{') {
      if (auto text = document_text(error.substr(at)))
        return clipped(first_line(std::string(error.substr(0, at)) + *text));
    }
    at = error.find(": {", at);
    if (at != std::string_view::npos) at += 2;
  }
  return clipped(first_line(error));
}

void send_start_error(const shell::AppHandle& app, const std::string& reason) {
  send(app, {{"kind", "start"}, {"error", clipped(reason)}});
}

void send_script_error(const shell::AppHandle& app, const Script& script, std::string_view error) {
  send(app,
       {{"kind", "script"}, {"script", clipped(script.title)}, {"error", error_summary(error)}});
}

void send_node_error(const shell::AppHandle& app, const Script& script, const Node& node,
                     std::string_view error) {
  send(app, {{"kind", "node"},
             {"script", clipped(script.title)},
             {"node", clipped(node.label)},
             {"node_id", clipped(node.id)},
             {"error", error_summary(error)}});
}

}  // namespace zorvik
