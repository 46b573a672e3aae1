/*
 * Parses JSON text through a SAX handler that builds the value itself without recursion and
 * rejects a container past kMaxJsonDepth before creating it, then rejects a NUL byte the reader
 * stopped at. ValueBuilder keeps a stack of pointers to the open containers and writes each parser
 * event into the innermost one. nonfinite_as_null is a separate pass over raw text that rewrites
 * bare NaN and Infinity words to null.
 */
#include "zorvik/json_text.hpp"

#include <algorithm>
#include <utility>

namespace zorvik {

using nlohmann::json;

std::string too_deep_message() {
  return "nesting depth exceeds the limit of " + std::to_string(kMaxJsonDepth);
}

std::string reader_message(const json::exception& e) {
  std::string_view message = e.what();
  // A message without the bracketed identifier is returned whole.
  if (message.starts_with('[')) {
    const auto close = message.find("] ");
    if (close != std::string_view::npos) message.remove_prefix(close + 2);
  }
  return std::string(message);
}

// Finds the first NUL anywhere in the text; parse_json calls it only after the reader accepted the
// value.
std::optional<std::string> nul_after_value(std::string_view text) {
  const auto at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = text.substr(0, at);
  const auto line = std::count(before.begin(), before.end(), '\n') + 1;
  const auto line_start = before.rfind('\n');
  const auto column = line_start == std::string_view::npos ? at + 1 : at - line_start;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": syntax error while parsing value - unexpected '<U+0000>'; expected end of input";
}

bool ValueBuilder::add(json value) {
  *slot() = std::move(value);
  return open_.empty();
}

void ValueBuilder::open(json container) {
  json* at = slot();
  *at = std::move(container);
  // The pointer stays valid because only the innermost open container ever grows; its parent gets
  // its next member only after it closes.
  open_.push_back(at);
}

bool ValueBuilder::close() {
  open_.pop_back();
  return open_.empty();
}

json* ValueBuilder::slot() {
  if (open_.empty()) return &root_;
  json& container = *open_.back();
  if (container.is_array()) return &container.emplace_back();
  // operator[] replaces a repeated key's value, so the last one stays; key_ is moved out and is
  // set again by the next key event.
  return &container.get_ref<json::object_t&>()[std::move(key_)];
}

namespace {

// Parser events into one value, refusing a container that would nest too deep before it is made.
class BoundedBuilder {
 public:
  using string_t = json::string_t;

  bool null() { return add(nullptr); }
  bool boolean(bool b) { return add(b); }
  bool number_integer(json::number_integer_t n) { return add(n); }
  bool number_unsigned(json::number_unsigned_t n) { return add(n); }
  // The number's source text is ignored; only the parsed double is kept.
  bool number_float(json::number_float_t x, const string_t&) { return add(x); }
  bool string(string_t& s) { return add(std::move(s)); }
  bool binary(json::binary_t& b) { return add(std::move(b)); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& name) {
    builder_.key(std::move(name));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    error_ = reader_message(e);
    return false;
  }

  const std::string& error() const { return error_; }
  json take() { return builder_.take(); }

 private:
  // Returning true keeps the parser going; false from any handler makes sax_parse fail.
  bool add(json value) {
    builder_.add(std::move(value));
    return true;
  }
  bool open(json container) {
    // Counts before opening, so depth 512 is allowed and the 513th nested container fails without
    // being built.
    if (++depth_ > kMaxJsonDepth) {
      error_ = too_deep_message();
      return false;
    }
    builder_.open(std::move(container));
    return true;
  }
  bool close() {
    --depth_;
    builder_.close();
    return true;
  }

  ValueBuilder builder_;
  std::size_t depth_ = 0;
  std::string error_;
};

}  // namespace

platform::Expected<json> parse_json(std::string_view text) {
  BoundedBuilder builder;
  // sax_parse is strict by default, so anything but white space after the value is an error.
  if (!json::sax_parse(text.begin(), text.end(), &builder))
    return platform::make_error(builder.error());
  // Checked only after success, since a failed parse already carries the reader's message.
  if (auto error = nul_after_value(text)) return platform::make_error(std::move(*error));
  return builder.take();
}

std::optional<std::string> nonfinite_as_null(std::string_view text) {
  static constexpr std::string_view kWords[] = {"NaN", "Infinity", "-Infinity"};
  std::optional<std::string> out;
  std::size_t copied = 0;  // text before this is in out
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash skips the character after it, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    // Only these three letters can begin a word; anything else outside a string stays as it is.
    if (c != 'N' && c != 'I' && c != '-') continue;
    const auto word = std::find_if(std::begin(kWords), std::end(kWords), [&](std::string_view w) {
      return text.substr(i).starts_with(w);
    });
    if (word == std::end(kWords)) continue;
    // out is created only at the first match, which is how a text with none yields nothing.
    if (!out) out.emplace().reserve(text.size() + 16);
    out->append(text.substr(copied, i - copied));
    out->append("null");
    // Example: for {"a":NaN} the match at 5 appends {"a": and null, i moves to the final N at 7,
    // and the closing } is appended after the loop.
    i += word->size() - 1;
    copied = i + 1;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace zorvik
