#include "web/switcher_access.h"

#include <atomic>

namespace {
// Handed in by the application at the server's start.
std::atomic<Switcher*> switcher{nullptr};
}  // namespace

Switcher& webSwitcher() { return *switcher.load(); }

void useWebSwitcher(Switcher& handed) { switcher.store(&handed); }
