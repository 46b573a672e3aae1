#pragma once
// Reading JSON text into values: strict, one value, and never deeper than the engine's limit.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"

namespace zorvik {

// How many arrays and objects a value that the engine reads may nest. Copying, comparing and
// writing a value recurse once per level, so nothing deeper is ever built. What the engine
// builds itself adds a few levels per body, and bodies nest a bounded number of times.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The reader's text for a value nested deeper than kMaxJsonDepth.
std::string too_deep_message();

// The JSON reader's message without its "[json.exception.parse_error.101] " identifier.
std::string reader_message(const nlohmann::json::exception& e);

// The reader takes a NUL byte as the end of its input, so a value it read may still be followed
// by one: the error for such a text, in the reader's words, or nothing.
std::optional<std::string> nul_after_value(std::string_view text);

// Parses text as one JSON value with white space around it and nothing else, nested at most
// kMaxJsonDepth deep; the error is the reader's message.
platform::Expected<nlohmann::json> parse_json(std::string_view text);

// The text with Python's NaN, Infinity and -Infinity outside strings written as null, or
// nothing when it holds none. JSON has no such words, so no valid document changes meaning.
std::optional<std::string> nonfinite_as_null(std::string_view text);

// Builds one JSON value from parser events without recursion, with the parser's own rules:
// members in key order, the last of two equal keys kept.
class ValueBuilder {
 public:
  // Takes a scalar; true once the value is whole.
  bool add(nlohmann::json value);
  void open(nlohmann::json container);
  // True once the value is whole.
  bool close();
  void key(std::string name) { key_ = std::move(name); }
  nlohmann::json take() { return std::move(root_); }

 private:
  nlohmann::json* slot();

  nlohmann::json root_;
  std::vector<nlohmann::json*> open_;  // containers being filled, innermost last; none moves
  std::string key_;
};

}  // namespace zorvik
