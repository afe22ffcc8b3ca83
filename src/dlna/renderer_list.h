#pragma once
#include <string>
#include <vector>

// The names and ids of the known renderers, as clients read them. The list
// ends at the first slot whose name is empty.
constexpr int kRendererSlots = 32;
constexpr int kRendererTextBytes = 256;

struct RendererList {
  char names[kRendererSlots][kRendererTextBytes];
  char ids[kRendererSlots][kRendererTextBytes];
};

extern RendererList rendererList;

// The UPnP thread rebuilds the list while request threads read it: readers
// take a copy made under the list's lock.
RendererList rendererListSnapshot();

// The renderer id at INDEX of the renderer list; empty when there is none.
std::string rendererIdAt(int index);

struct RendererListEntry {
  std::string friendlyName;
  std::string uuid;
};

// Rebuilds LIST from ENTRIES in order: each name cut at its first "(", texts
// cut to 255 characters, the slot after the last one emptied. Only the first
// 32 entries fit; the number left out is returned. Holds the list's lock.
int fillRendererList(RendererList& list, const std::vector<RendererListEntry>& entries);
