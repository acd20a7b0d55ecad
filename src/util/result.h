#pragma once
// Error-or-value results for operations that report failures to callers
// instead of printing them.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace util {

/// An error message, shown to the user as it stands.
struct Error {
  std::string message;
};

/// No value, or an error. Both types are [[nodiscard]]: a call whose
/// result nobody reads is a compiler warning.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : err_(std::move(e.message)), failed_(true) {}
  explicit operator bool() const { return !failed_; }
  const std::string& error() const { return err_; }

 private:
  std::string err_;
  bool failed_ = false;
};

/// A value, or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::move(v)) {}
  Result(Error e) : v_(std::move(e)) {}
  explicit operator bool() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

}  // namespace util
