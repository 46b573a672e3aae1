#pragma once
// What running a node gives: the handler's result, and the result kept per node for the report.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvik {

// What every node handler returns; both fields may be present.
struct HandlerResult {
  std::optional<std::string> error;
  std::optional<nlohmann::json> output;
};

// The result of one node run. The last three fields are never measured; the report still
// shows them, as absent.
struct NodeResult {
  std::optional<nlohmann::json> output;
  std::optional<std::string> error;
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint64_t> max_mem_kb;
  std::optional<double> cpu_time_sec;
};

}  // namespace zorvik
