#include "zorvik/run_report.hpp"

#include <cstdint>
#include <cstdio>
#include <utility>

#include <locale.h>
#include <wctype.h>

namespace zorvik {

namespace {

using Range = std::pair<char32_t, char32_t>;

// Controls (Cc), format characters (Cf), separators other than the plain space (Zs, Zl, Zp)
// and private use (Co). The C library counts several of these as printable, but written out
// they are invisible or ambiguous.
constexpr Range kInvisible[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},    {0x3000, 0x3000},
    {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

locale_t utf8_ctype() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Printable: a letter, mark, number, punctuation, symbol or the plain space; control, format,
// unassigned, private-use and separator characters are not.
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  for (const auto& [low, high] : kInvisible)
    if (c >= low && c <= high) return false;
  if (c < 0x80) return true;
  const locale_t locale = utf8_ctype();
  // Without the locale's tables (unassigned code points), keep the character as it is.
  if (locale == static_cast<locale_t>(0)) return true;
  return iswprint_l(static_cast<wint_t>(c), locale) != 0;
}

// Decodes one UTF-8 sequence at text[i], advancing i; an invalid sequence gives U+FFFD and
// consumes one byte.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_value(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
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
      out += value.dump();
      out += ")";
      break;
    case nlohmann::json::value_t::string:
      out += "String(";
      out += quote_text(value.get_ref<const std::string&>());
      out += ")";
      break;
    case nlohmann::json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        append_value(out, element);
      }
      out += "]";
      break;
    }
    case nlohmann::json::value_t::object: {
      out += "Object {";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += quote_text(key);
        out += ": ";
        append_value(out, member);
      }
      out += "}";
      break;
    }
    case nlohmann::json::value_t::binary:
      out += "Null";
      break;
  }
}

template <class T, class Format>
std::string optional_field(const std::optional<T>& value, Format format) {
  if (!value) return "None";
  return "Some(" + format(*value) + ")";
}

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    const char32_t c = next_code_point(text, i);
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
      case U'\0':
        out += "\\0";
        break;
      default:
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
  return out;
}

std::string format_value(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::string format_id_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote_text(ids[i]);
  }
  out += "]";
  return out;
}

std::string execution_order_line(const std::vector<std::string>& order) {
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
  line += optional_field(result.cpu_time_sec, [](double v) { return nlohmann::json(v).dump(); });
  return line;
}

}  // namespace zorvik
