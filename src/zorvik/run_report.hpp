#pragma once
// The lines a script thread writes: its execution order and one report line per node.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zorvik/node_result.hpp"

namespace zorvik {

// The text in double quotes, with \\, \", \t, \r, \n and \0 escaped and every other
// character that is not printable written as \u{<lower-case hex>}.
std::string quote_text(std::string_view text);

// Null, Bool(true), Number(3), String("..."), Array [...], Object {"k": ...}.
std::string format_value(const nlohmann::json& value);

// "[" then the quoted ids separated by ", ", then "]".
std::string format_id_list(const std::vector<std::string_view>& ids);

// "  Execution order: [...]".
std::string execution_order_line(const std::vector<std::string_view>& order);

// "    Node <id>: output=... error=... exit_code=... max_mem_kb=... cpu_time_sec=...".
std::string node_report_line(const std::string& id, const NodeResult& result);

// quote_text's text, appended to out.
void append_quoted(std::string& out, std::string_view text);
// node_report_line's line and a newline, appended to out, for a result whose last three fields
// are absent (as a run's always are).
void append_node_report_line(std::string& out, std::string_view id, const nlohmann::json* output,
                             const std::string* error);

}  // namespace zorvik
