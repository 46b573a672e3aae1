/*
 * Renders a run's report as text: JSON values in a tagged form, strings in double quotes with
 * escapes, and one line per node or for the execution order. Every piece of text passes through
 * append_quoted. It copies printable ASCII directly and decodes the rest as UTF-8, escaping
 * control characters and writing any other unprintable code point in hex. write_value recurses
 * through arrays and objects. node_report_line returns a new string, while append_node_report_line
 * appends to a shared buffer and always writes None for the last three fields.
 */
#include "zorvik/run_report.hpp"

#include <cstdint>
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/unicode.hpp"

namespace zorvik {

namespace {

// Not printable: controls, format characters, surrogates, private use, unassigned code points
// and every separator but the plain space. Written out they are invisible or ambiguous.
bool is_printable(UChar32 c) {
  // The plain space is accepted first because its category, a space separator, is refused below.
  if (c == U' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_utf8(std::string& out, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  // The buffer holds U8_MAX_LENGTH bytes, the most any one code point needs, so the unchecked
  // append cannot overrun it; length ends between 1 and 4.
  U8_APPEND_UNSAFE(bytes, length, c);  // c is a decoded code point, never a surrogate
  out.append(bytes, static_cast<size_t>(length));
}

void write_value(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    // A discarded value is written as Null, the same as null.
    case nlohmann::json::value_t::discarded:
      out += "Null";
      break;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "Bool(true)" : "Bool(false)";
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      out += "Number(";
      // dump gives the JSON number text, so 3 becomes Number(3) and 1.5 becomes Number(1.5).
      out += value.dump();
      out += ")";
      break;
    case nlohmann::json::value_t::string:
      out += "String(";
      append_quoted(out, value.get_ref<const std::string&>());
      out += ")";
      break;
    case nlohmann::json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        write_value(out, element);
      }
      out += "]";
      break;
    }
    case nlohmann::json::value_t::object: {
      out += "Object {";
      bool first = true;
      // nlohmann::json keeps object members in a std::map by default, so they come out in key
      // order.
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        append_quoted(out, key);
        out += ": ";
        write_value(out, member);
      }
      out += "}";
      break;
    }
    // Binary data has no text form here, so it shows as Null.
    case nlohmann::json::value_t::binary:
      out += "Null";
      break;
  }
}

template <class T, class Format>
std::string optional_field(const std::optional<T>& value, Format format) {
  // An empty optional gives None; 5 formatted with to_string gives Some(5).
  if (!value) return "None";
  return "Some(" + format(*value) + ")";
}

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out;
  // The two extra bytes are for the quotes; escapes may still make the string grow.
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII other than the two escaped characters goes out as it is.
    if (const char b = text[i]; b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      out.push_back(b);
      ++i;
      continue;
    }
    // Anything else is decoded as one UTF-8 sequence starting at i, and step.size is how far i
    // advances.
    const platform::Utf8Step step = platform::next_utf8(text, i);
    i += step.size;
    // Bytes that are no UTF-8 read as the replacement character.
    const UChar32 c = step.valid() ? step.code_point : 0xFFFD;
    switch (c) {
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      // A NUL byte is written as \0 rather than in hex, so it stays readable.
      case U'\0':
        out += "\\0";
        break;
      default:
        // U+FFFD is printable, so invalid bytes show up as the replacement character itself.
        if (is_printable(c)) {
          append_utf8(out, c);
        } else {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
          out += hex;
        }
    }
  }
  out.push_back('"');
}

std::string format_value(const nlohmann::json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string format_id_list(const std::vector<std::string_view>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, ids[i]);
  }
  out += "]";
  return out;
}

std::string execution_order_line(const std::vector<std::string_view>& order) {
  // Two spaces of indent here; node lines use four.
  return "  Execution order: " + format_id_list(order);
}

std::string node_report_line(const std::string& id, const NodeResult& result) {
  std::string line = "    Node ";
  line += id;
  line += ": output=";
  line += optional_field(result.output, [](const nlohmann::json& v) { return format_value(v); });
  line += " error=";
  line += optional_field(result.error, [](const std::string& e) { return quote_text(e); });
  line += " exit_code=";
  line += optional_field(result.exit_code, [](std::int32_t v) { return std::to_string(v); });
  line += " max_mem_kb=";
  line += optional_field(result.max_mem_kb, [](std::uint64_t v) { return std::to_string(v); });
  line += " cpu_time_sec=";
  // The double is written through JSON dump, so 0.5 appears as 0.5 rather than to_string's
  // 0.500000.
  line += optional_field(result.cpu_time_sec, [](double v) { return nlohmann::json(v).dump(); });
  return line;
}

// A null output or error pointer is written as None.
void append_node_report_line(std::string& out, std::string_view id, const nlohmann::json* output,
                             const std::string* error) {
  out += "    Node ";
  out += id;
  out += ": output=";
  if (output) {
    out += "Some(";
    write_value(out, *output);
    out += ')';
  } else {
    out += "None";
  }
  out += " error=";
  if (error) {
    out += "Some(";
    append_quoted(out, *error);
    out += ')';
  } else {
    out += "None";
  }
  // Only this variant ends with a newline, so many lines can be joined in one buffer.
  out += " exit_code=None max_mem_kb=None cpu_time_sec=None\n";
}

}  // namespace zorvik
