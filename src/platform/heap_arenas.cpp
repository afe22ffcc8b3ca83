#include "platform/heap_arenas.h"

#include <malloc.h>

namespace platform {

namespace {
// Two heaps kept the stream's processor time as it was with one per thread
// (bench/pipeline_bench), where one heap makes the threads wait on its lock.
constexpr int kHeapArenas = 2;
}  // namespace

void useFewHeapArenas() { mallopt(M_ARENA_MAX, kHeapArenas); }

}  // namespace platform
