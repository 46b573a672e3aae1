#include "zorvik/handlers/transform_node.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <locale.h>

#include "platform/unicode.hpp"
#include "zorvik/handlers/handler_support.hpp"

namespace zorvik {

namespace {

using nlohmann::json;

HandlerResult succeed(json value) { return {std::nullopt, std::move(value)}; }

// The value of an out-of-range decimal text: an infinity or a zero of the right sign. Read in the
// C locale so that a locale set by the window toolkit cannot change the decimal point.
double read_out_of_range(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (!c_locale) return std::strtod(text.c_str(), nullptr);
  return strtod_l(text.c_str(), nullptr, c_locale);
}

// The whole text read as a 64-bit float: optional sign, decimal digits with an optional point
// and exponent, or "inf"/"infinity"/"nan". No white space is skipped.
std::optional<double> read_double(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes no '+'; allow exactly one, not followed by another sign.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  double value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return read_out_of_range(std::string(digits));
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// The shortest decimal text that reads back as the same double, never with an exponent.
std::string shortest_decimal(double value) {
  // Fixed notation of the largest double has 309 digits before the point.
  char buffer[400];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buffer, ptr);
}

}  // namespace

HandlerResult handle_transform(const Node& node, NodeContext& context, const ParamMap&,
                               const shell::AppHandle&) {
  const auto* data = std::get_if<TransformData>(&node.data);
  if (!data) return fail("NodeData is not Transform variant");

  auto entry = context.find_label(node);
  if (entry == context.end())
    return fail("Input value for key '" + node.label + "' not found in context");
  const json& input = entry->second;

  const std::string from = platform::to_lower(data->from_type.value_or(""));
  const std::string to = platform::to_lower(data->to_type.value_or(""));
  const bool from_number = from == "number" || from == "num";
  const bool to_number = to == "number" || to == "num";

  if (from == "bool" && to == "string") {
    if (!input.is_boolean()) return fail("Input is not a bool");
    return succeed(input.get<bool>() ? "true" : "false");
  }
  if (from == "string" && to == "bool") {
    if (!input.is_string()) return fail("Input is not a string");
    const std::string text = platform::to_lower(input.get_ref<const std::string&>());
    if (text == "true") return succeed(true);
    if (text == "false") return succeed(false);
    return fail("Input string is not a valid bool");
  }
  if (from == "string" && to_number) {
    if (!input.is_string()) return fail("Input is not a string");
    auto value = read_double(input.get_ref<const std::string&>());
    if (!value) return fail("Input string is not a valid number");
    if (!std::isfinite(*value)) return succeed(nullptr);
    return succeed(json(*value));
  }
  if (from_number && to == "string") {
    if (!input.is_number()) return fail("Input is not a number");
    return succeed(shortest_decimal(input.get<double>()));
  }
  if (from == to) return succeed(input);
  return fail("Unsupported transform: " + from + " -> " + to);
}

}  // namespace zorvik
