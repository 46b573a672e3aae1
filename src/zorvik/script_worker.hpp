#pragma once
// Running one script of a run: the script thread body and run_script.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/node_result.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// Node id -> the latest result for that id, kept by the script's id numbers. It names its ids
// by the script's own texts, so the script must outlive it unchanged.
class NodeResults {
 public:
  // One id's result as a run keeps it: an output, and an error held aside.
  struct Kept {
    nlohmann::json output;
    std::uint32_t error = 0;  // 1 + its place among the errors, or 0 for none
    bool has_output = false;
    bool present = false;
  };
  struct reference {
    const std::string& first;
    NodeResult second;
  };
  class const_iterator {
   public:
    reference operator*() const { return {owner_->id_text(id_), owner_->result(id_)}; }
    const_iterator& operator++() {
      id_ = owner_->next_present(id_ + 1);
      return *this;
    }
    bool operator==(const const_iterator& other) const { return id_ == other.id_; }

   private:
    friend class NodeResults;
    const_iterator(const NodeResults* owner, IdNumber id) : owner_(owner), id_(id) {}
    const NodeResults* owner_;
    IdNumber id_;
  };

  NodeResults() = default;
  NodeResults(const Script& script, std::shared_ptr<const ScriptIndex> index);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t count(std::string_view id) const { return kept(id) ? 1 : 0; }
  // A copy of the id's result; throws std::out_of_range when there is none.
  NodeResult at(std::string_view id) const;
  const_iterator begin() const { return {this, next_present(0)}; }
  const_iterator end() const { return {this, static_cast<IdNumber>(slots_.size())}; }

  // For the run: an error text kept once for any number of results.
  std::uint32_t add_error(std::string error);
  void set(IdNumber id, std::optional<nlohmann::json> output, std::uint32_t error);
  // The result under that id number, or null.
  const Kept* find(IdNumber id) const { return slots_[id].present ? &slots_[id] : nullptr; }
  const std::string* error_of(const Kept& kept) const {
    return kept.error ? &errors_[kept.error - 1] : nullptr;
  }

 private:
  const Kept* kept(std::string_view id) const;
  const std::string& id_text(IdNumber id) const { return index_->text(*script_, id); }
  NodeResult result(IdNumber id) const;
  IdNumber next_present(IdNumber from) const;

  const Script* script_ = nullptr;
  std::shared_ptr<const ScriptIndex> index_;
  std::vector<Kept> slots_;
  std::vector<std::string> errors_;
  std::size_t size_ = 0;
};

inline constexpr const char* kNoStartNode = "No starting node found in script";

// Runs the part of the script reachable from its start nodes, in topological order, checking
// the run state before every node. Returns what it gathered, also when a stop cut it short.
NodeResults run_script(const Script& script, const ParamMap& params, const shell::AppHandle& app,
                       RunState& run_state);

// The body of a script thread: orders the whole script, runs it and writes its report to
// standard output. Never throws; a failure inside ends the thread without a report.
void run_script_thread(Script script, ParamMap params, shell::AppHandle app,
                       std::shared_ptr<RunState> run_state);

}  // namespace zorvik
