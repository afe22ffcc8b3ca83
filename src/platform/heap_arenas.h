#pragma once

namespace platform {

// Keeps malloc to two heaps for every thread of this process. By default a
// thread that allocates while another holds the heap gets a heap of its own
// (up to eight per core), and the player's, decoder's and encoders' threads
// free their large picture buffers into many heaps whose freed pages stay
// resident. Call it first thing in main, before any thread starts.
void useFewHeapArenas();

}  // namespace platform
