#include "dlna/renderer_list.h"

#include <cstring>
#include <mutex>

#include "dlna/dlna.h"

RendererList rendererList{};

namespace {

std::mutex listMutex;

void copyText(char* slot, const std::string& text) {
  const std::size_t length = std::min(text.size(), std::size_t{kRendererTextBytes - 1});
  std::memcpy(slot, text.data(), length);
  slot[length] = '\0';
}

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
    copyText(list.names[slot], entry.friendlyName);
    if (char* bracket = std::strchr(list.names[slot], '(')) *bracket = '\0';
    copyText(list.ids[slot], entry.uuid);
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
  for (int slot = 0; slot <= index; ++slot) {
    if (rendererList.names[slot][0] == '\0') return {};
  }
  return std::string(rendererList.ids[index], strnlen(rendererList.ids[index], kRendererTextBytes));
}
