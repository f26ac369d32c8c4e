#pragma once

#include <string>
#include <utility>

#include "core/error.hpp"

namespace korvane::testing {

// The message of the core::Error that `body` throws, or "<no error>" when it returns.
template <class Body>
std::string error_of(Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const core::Error& error) {
    return error.what();
  }
  return "<no error>";
}

}  // namespace korvane::testing
