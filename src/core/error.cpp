/*
 * Turns system error codes into exceptions and puts context around exceptions in flight, while
 * shortages of descriptors or memory keep their own type and message.
 */
#include "core/error.hpp"

#include <new>

namespace korvane::core {

void throw_os_error(int error_number) {
  throw_os_error(std::error_code(error_number, std::generic_category()));
}

void throw_os_error(const std::error_code& error) {
  if (error == std::errc::too_many_files_open ||
      error == std::errc::too_many_files_open_in_system || error == std::errc::not_enough_memory) {
    throw ResourceError(error.message());
  }
  throw Error(error.message());
}

void rethrow_with_context(const std::string& context) {
  try {
    // Needs an exception being handled; without one, this ends the process through std::terminate.
    throw;
  } catch (const ResourceError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // The wrapped exception stays reachable as the cause, but its exit status is replaced by
    // k_exit_failure.
    throw Error(context, k_exit_failure, std::current_exception());
  }
}

}  // namespace korvane::core
