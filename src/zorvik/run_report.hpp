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
std::string format_id_list(const std::vector<std::string>& ids);

// "  Execution order: [...]".
std::string execution_order_line(const std::vector<std::string>& order);

// "    Node <id>: output=... error=... exit_code=... max_mem_kb=... cpu_time_sec=...".
std::string node_report_line(const std::string& id, const NodeResult& result);

}  // namespace zorvik
