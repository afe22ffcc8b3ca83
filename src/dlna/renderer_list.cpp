/*
 * Keeps the shared table of renderer names and ids, which is filled, copied and searched under one
 * mutex. That mutex is not recursive, so these functions must not call one another.
 */
#include "dlna/renderer_list.h"

#include <cstring>
#include <mutex>

#include "core/fixed_text.h"

RendererList rendererList{};

namespace {

std::mutex listMutex;

}  // namespace

RendererList rendererListSnapshot() {
  std::lock_guard lock(listMutex);
  return rendererList;
}

int fillRendererList(RendererList& list, const std::vector<RendererListEntry>& entries) {
  std::lock_guard lock(listMutex);
  int slot = 0;
  for (const auto& entry : entries) {
    if (slot == kRendererSlots) break;
    copyIntoField(list.names[slot], entry.friendlyName);
    if (char* bracket = std::strchr(list.names[slot], '(')) *bracket = '\0';
    copyIntoField(list.ids[slot], entry.uuid);
    ++slot;
  }
  if (slot < kRendererSlots) {
    list.names[slot][0] = '\0';
    list.ids[slot][0] = '\0';
  }
  return static_cast<int>(entries.size()) - slot;
}

std::string rendererIdAt(int index) {
  if (index < 0 || index >= kRendererSlots) return {};
  std::lock_guard lock(listMutex);
  // Slots past the end keep old text: when five entries shrink to two, only slot 2 is emptied, so
  // index 4 has to stop there.
  for (int slot = 0; slot <= index; ++slot) {
    if (rendererList.names[slot][0] == '\0') return {};
  }
  return std::string(rendererList.ids[index], strnlen(rendererList.ids[index], kRendererTextBytes));
}
