#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/exit_status.hpp"

namespace korvane::core {

// The program's one error type: a message, the error it wraps (if any) and the exit status
// the process ends with. Only the outermost message is ever shown to the user.
class Error : public std::runtime_error {
 public:
  explicit Error(std::string msg, int code = k_exit_failure, std::exception_ptr cause = nullptr)
      : std::runtime_error(std::move(msg)), code_(code), cause_(std::move(cause)) {}

  int code() const noexcept { return code_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  int code_;
  std::exception_ptr cause_;
};

// An error that must end the process with a status other than 1 (gates, self-test).
class ExitCodedError : public Error {
 public:
  ExitCodedError(int code, std::string msg) : Error(std::move(msg), code) {}
};

// Runs `body`; any exception it throws is wrapped in an Error whose message is `context`.
template <class Body>
decltype(auto) with_context(const std::string& context, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    throw Error(context, k_exit_failure, std::current_exception());
  }
}

}  // namespace korvane::core
