#include "core/memory.hpp"

#include <climits>

// <climits> defines __GLIBC__ where it is glibc.
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace korvane::core {

void keep_freed_memory() {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
#endif
}

}  // namespace korvane::core
