// How the program's threads share the allocator's memory.
#pragma once

#include <malloc.h>

namespace telv {

// The program's threads draw from at most two allocator arenas: the main thread's and one the
// others share. Left to the allocator, a thread that now and then makes large arrays (a rebuild of
// a million rows made beside another) gets an arena of its own, where the blocks it made stay as
// free memory once they go: tens of megabytes that no other thread reuses. Call before any thread
// starts.
inline void ShareAllocatorArenas() {
#ifdef M_ARENA_MAX
    static_cast<void>(::mallopt(M_ARENA_MAX, 2));
#endif
}

}  // namespace telv
