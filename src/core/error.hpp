#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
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

// The system ran out of file descriptors or memory. No context is put around it: the file or
// step that met the shortage is seldom its cause, and "reading document x" would hide it.
class ResourceError : public Error {
 public:
  explicit ResourceError(std::string msg) : Error(std::move(msg)) {}
};

// Throws the error of a failed system call: the system's message alone, as a ResourceError
// when file descriptors or memory ran out.
[[noreturn]] void throw_os_error(int error_number);
[[noreturn]] void throw_os_error(const std::error_code& error);

// Called from a catch block: rethrows the exception being handled wrapped in an Error whose
// message is `context`, except running out of memory (std::bad_alloc) or a ResourceError,
// which go on as they are.
[[noreturn]] void rethrow_with_context(const std::string& context);

// Runs `body`; any exception it throws is wrapped as rethrow_with_context does.
template <class Body>
decltype(auto) with_context(const std::string& context, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    rethrow_with_context(context);
  }
}

}  // namespace korvane::core
