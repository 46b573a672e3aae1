#pragma once
// A value or an error text, as a tagged union.
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Error {
  std::string message;
};

template <class T>
using Expected = std::variant<T, Error>;

template <class T>
bool has_value(const Expected<T>& e) {
  return std::holds_alternative<T>(e);
}

template <class T>
const std::string& error_of(const Expected<T>& e) {
  return std::get<Error>(e).message;
}

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace platform
