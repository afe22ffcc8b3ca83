#pragma once
// The on-disk register of message windows in the runtime folder: per window
// "w-<handle>.sock" (its socket) and "w-<handle>.info" (class, title, owner).
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_window.h"

namespace platform::detail {

struct WindowEntry {
  WindowHandle handle = 0;
  uint32_t pid = 0;
  uint64_t processStart = 0;  // start time of the owner, so a reused pid is told apart
  uint64_t created = 0;       // wall clock, nanoseconds; the newest match wins
  uint32_t desktopWindow = 0;  // the X11 window that shows it; 0 when none
  std::string className;
  std::string title;
};

// The runtime folder, created 0700 and checked to be ours; empty when it
// cannot be used.
std::string usableRuntimeFolder();

std::string windowSocketPath(const std::string& folder, WindowHandle handle);
std::string windowInfoPath(const std::string& folder, WindowHandle handle);

// The start time of a process in clock ticks since boot; 0 when it is gone.
uint64_t processStartTime(pid_t pid);

bool writeWindowEntry(const std::string& folder, const WindowEntry& entry);
void removeWindowFiles(const std::string& folder, WindowHandle handle);
// Only the info file: the window is no longer found, its socket still answers.
void removeWindowInfo(const std::string& folder, WindowHandle handle);

// The entry of a window whose owner still runs; stale entries are removed.
std::optional<WindowEntry> liveWindowEntry(WindowHandle handle);
// Every live entry; stale ones found on the way are removed.
std::vector<WindowEntry> liveWindowEntries();

// Text written into the info file: bytes below 0x20, 0x7f and '%' as %XX.
std::string escapeField(const std::string& text);
std::optional<std::string> unescapeField(const std::string& text);

}  // namespace platform::detail
