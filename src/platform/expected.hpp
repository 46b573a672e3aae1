#pragma once
// A value or an error text.
#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

struct Error {
  std::string message;
};

// Converts to any Expected, so one `return make_error(...)` serves every return type.
inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class Expected;

namespace detail {
// What an Expected<T> takes as its value: anything T is made from, but not an Error.
template <class U, class T>
concept value_for =
    std::is_constructible_v<T, U&&> && !std::same_as<std::remove_cvref_t<U>, Expected<T>> &&
    !std::same_as<std::remove_cvref_t<U>, Error>;
}  // namespace detail

template <class T>
class [[nodiscard]] Expected {
 public:
  template <detail::value_for<T> U = T>
  explicit(!std::is_convertible_v<U&&, T>) Expected(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  explicit operator bool() const noexcept { return state_.index() == 0; }

  // Reaching for the wrong side throws std::bad_variant_access.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_).message; }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> state_;
};

// Success, or an error text.
template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Error error) : error_(std::move(error)) {}

  explicit operator bool() const noexcept { return !error_; }

  // Throws std::bad_optional_access on success.
  const std::string& error() const { return error_.value().message; }

 private:
  std::optional<Error> error_;
};

}  // namespace platform

#define KELVO_TRY_CONCAT_(a, b) a##b
#define KELVO_TRY_NAME_(line) KELVO_TRY_CONCAT_(kelvo_try_, line)

// Declares `var` as a reference to the value of `expr`, or returns its error from the enclosing
// function (whose result must be constructible from platform::Error).
#define KELVO_TRY(var, expr)                                                                   \
  auto KELVO_TRY_NAME_(__LINE__) = (expr);                                                     \
  if (!KELVO_TRY_NAME_(__LINE__)) return ::platform::Error{KELVO_TRY_NAME_(__LINE__).error()}; \
  auto& var = KELVO_TRY_NAME_(__LINE__).value()

// Returns the error of `expr` (an Expected<void> or any other) from the enclosing function.
#define KELVO_TRY_VOID(expr)                                 \
  do {                                                       \
    if (auto kelvo_try_result_ = (expr); !kelvo_try_result_) \
      return ::platform::Error{kelvo_try_result_.error()};   \
  } while (false)
