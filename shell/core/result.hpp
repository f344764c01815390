#pragma once
// A value or an error text: how the shell's modules report failure.

#include <string>
#include <utility>
#include <variant>

namespace tillora::shell {

// The error side of a Result: a plain sentence that may reach the user as is.
struct Failure {
  std::string message;
};

// Nothing, for results that carry no value on success.
struct Unit {};

// Holds either a T or a Failure; never throws on construction.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Failure> state_;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

}  // namespace tillora::shell
