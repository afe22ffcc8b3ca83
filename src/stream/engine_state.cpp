/*
 * Keeps one process-wide atomic stop flag that threads can set and poll without a lock.
 */
#include <atomic>
#include <cstdint>

#include "stream/engine_state.h"

namespace {
std::atomic<uint32_t> stopping{0};
}  // namespace

bool engineStopping() { return stopping.load() != 0; }
void setEngineStopping(bool value) { stopping.store(value ? 1 : 0); }
