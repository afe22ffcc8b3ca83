/*
 * Keeps a fixed table of text slots behind one mutex, so any thread can post a line while another
 * builds the panel text.
 */
#include "core/status_lines.h"

#include <array>
#include <mutex>

namespace {

constexpr std::size_t kPanelTextLimit = 16383;

std::mutex slotsMutex;
std::array<std::string, kStatusSlots> slots;

}  // namespace

void postStatusLine(int slot, const std::string& text) {
  if (slot < 0 || slot >= kStatusSlots) return;
  std::lock_guard lock(slotsMutex);
  slots[static_cast<std::size_t>(slot)] = text.substr(0, kStatusLineLength);
}

void clearStatusLines() {
  std::lock_guard lock(slotsMutex);
  for (auto& slot : slots) slot.clear();
}

std::string statusPanelText() {
  std::string text;
  std::lock_guard lock(slotsMutex);
  for (const auto& slot : slots) {
    text += slot;
    text += "\r\n";
    // 32 full slots would make 32 * 513 = 16,416 characters, so the last one can be cut short
    // below.
    if (text.size() >= kPanelTextLimit) break;
  }
  if (text.size() > kPanelTextLimit) text.resize(kPanelTextLimit);
  return text;
}
