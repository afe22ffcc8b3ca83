/*
 * Replaces the clock, status lines, message boxes and server context with versions a test can set
 * and read back. One mutex guards both record lists, while the clock values are atomics and need
 * no lock.
 */
#include "shared_state_fakes.h"

#include <atomic>
#include <mutex>

#include "core/server_context.h"
#include "core/status_lines.h"
#include "media/canvas.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace {
std::mutex g_mutex;
std::vector<std::string> g_status;
std::vector<std::string> g_boxes;
std::atomic<int64_t> g_now{1000};
}  // namespace

std::atomic<int64_t> lastClockMs{0};

// Time stands still between calls to setClockMs; each reading is also published in lastClockMs.
int64_t clockMs() {
  int64_t now = g_now.load();
  lastClockMs.store(now);
  return now;
}

double preciseClockMs() { return static_cast<double>(clockMs()); }

void postStatusLine(int slot, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_status.push_back(std::to_string(slot) + ":" + text);
}

// The frame store runs on the player's and the capture's threads, which
// never wait for a box: only a posted one is recorded.
void platform::postMessageBox(const std::string& text, const std::string& caption,
                              platform::MessageIcon) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_boxes.push_back(caption + "|" + text);
}

// Built on first use and shared by the whole process; clearRecords leaves it as it is.
ServerContext& serverContext() {
  static ServerContext context;
  return context;
}

namespace fakes {
void setClockMs(int64_t now) {
  g_now.store(now);
  lastClockMs.store(now);
}
// The copy is made under the lock, so the caller can walk it while other threads go on posting.
std::vector<std::string> statusLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_status;
}
std::vector<std::string> messageBoxes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_boxes;
}
void clearRecords() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_status.clear();
  g_boxes.clear();
}
}  // namespace fakes
