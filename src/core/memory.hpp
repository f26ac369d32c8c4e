#pragma once

namespace korvane::core {

// Tells the allocator to keep freed memory for reuse rather than give it back to the system:
// the freed top of the heap stays, and blocks up to 512 MB come from the heap instead of maps
// of their own. Work that allocates and frees about as much again, step after step (a search
// over chunkings, many blocks of queries), then pays no page fault for every page of every
// step (without it, a seventh of a search on a virtual machine, and another tenth for the large
// blocks). Called once, at process start, before any thread exists.
void keep_freed_memory();

}  // namespace korvane::core
