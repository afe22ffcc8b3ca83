#pragma once
#include <string>
#include <vector>

// The names and ids of the known renderers, as clients read them. Filled
// slots come first; every slot after the last filled one is empty.
constexpr int kRendererSlots = 32;
constexpr int kRendererTextBytes = 256;

struct RendererList {
  char names[kRendererSlots][kRendererTextBytes];
  char ids[kRendererSlots][kRendererTextBytes];
};

// One renderer as clients show and address it: its slot in the list, the
// name shown and its id.
struct ListedRenderer {
  int slot = 0;
  std::string name;
  std::string id;
};

// Every slot of LIST that holds a renderer (one with an id), in slot order.
// A slot without an id is skipped, never taken for the end of the list; a
// slot whose name is empty shows the id.
std::vector<ListedRenderer> listedRenderers(const RendererList& list);
// The renderer id at INDEX of LIST; empty when there is none.
std::string rendererIdAt(const RendererList& list, int index);

struct RendererListEntry {
  std::string friendlyName;
  std::string uuid;
};

// The name a renderer is listed with: the friendly name cut to 255 bytes
// (on a character boundary) and then at its first "(", unless that would
// leave nothing visible; a name with nothing visible at all (empty, blanks,
// control characters, bytes that are not UTF-8) gives the id instead.
std::string listedRendererName(const std::string& friendlyName, const std::string& uuid);

// Rebuilds LIST from ENTRIES in order, with the names of listedRendererName
// and ids cut to 255 bytes; entries without an id cannot be addressed and are
// left out. Every slot after the last entry is emptied. Only the first 32
// entries fit; the number that did not fit is returned.
int fillRendererList(RendererList& list, const std::vector<RendererListEntry>& entries);
