#include "core/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <string>

namespace korvane::core {
namespace {

// Context goes around ordinary failures; running out of descriptors or memory comes through
// any number of contexts as the system's own message, and std::bad_alloc as itself.
TEST(Error, ContextWrapsOrdinaryFailuresButNotShortages) {
  struct Case {
    int error_number;
    const char* shown;
    bool shortage;
  };
  for (const Case& c :
       {Case{ENOENT, "loading documents", false}, Case{EACCES, "loading documents", false},
        Case{EMFILE, "Too many open files", true},
        Case{ENFILE, "Too many open files in system", true},
        Case{ENOMEM, "Cannot allocate memory", true}}) {
    try {
      with_context("loading documents", [&] {
        with_context("reading document a.md", [&] { throw_os_error(c.error_number); });
      });
      FAIL() << c.error_number;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), c.shown) << c.error_number;
      EXPECT_EQ(dynamic_cast<const ResourceError*>(&error) != nullptr, c.shortage);
    }
  }
  EXPECT_THROW(with_context("reading document a.md", [] { throw std::bad_alloc(); }),
               std::bad_alloc);
}

}  // namespace
}  // namespace korvane::core
