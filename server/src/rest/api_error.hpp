#pragma once
// The errors of the REST dialect: the hosted service's JSON shape
// {code, message, details, hint} and the HTTP status it answers with.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tillora::rest {

struct ApiError {
  int status = 400;
  std::string code;
  std::string message;
  std::optional<std::string> details;
  std::optional<std::string> hint;
};

// A stage's answer: a value, or the error to send back.
template <typename T>
class [[nodiscard]] Checked {
 public:
  Checked(T value) : v_(std::move(value)) {}        // NOLINT(google-explicit-constructor)
  Checked(ApiError error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const ApiError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ApiError> v_;
};

// "Could not parse the request": a malformed query string or header.
inline ApiError parse_error(std::string message, std::string details = {}) {
  return {400, "PGRST100", std::move(message),
          details.empty() ? std::nullopt : std::optional<std::string>(std::move(details)),
          std::nullopt};
}

}  // namespace tillora::rest
