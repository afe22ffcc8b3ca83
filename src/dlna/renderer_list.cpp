#include "dlna/renderer_list.h"

#include <cstring>

#include "core/fixed_text.h"
#include "core/utf8_text.h"

namespace {

constexpr std::size_t kTextLength = kRendererTextBytes - 1;

std::string slotText(const char (&slot)[kRendererTextBytes]) {
  return std::string(slot, strnlen(slot, kRendererTextBytes));
}

// Whether TEXT holds a character a person can see: well-formed UTF-8 that
// is neither a blank nor a control character.
bool hasVisibleCharacter(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8CharacterLength(text, at);
    if (length == 0) {
      ++at;
      continue;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length > 1) {
      // U+0080 to U+009F are control characters, U+00A0 a blank.
      const auto second = static_cast<unsigned char>(text[at + 1]);
      if (!(lead == 0xC2 && second <= 0xA0)) return true;
    } else if (lead > 0x20 && lead != 0x7F) {
      return true;
    }
    at += length;
  }
  return false;
}

}  // namespace

std::string listedRendererName(const std::string& friendlyName, const std::string& uuid) {
  std::string name(utf8Prefix(friendlyName, kTextLength));
  const std::size_t bracket = name.find('(');
  if (bracket != std::string::npos && hasVisibleCharacter(std::string_view(name).substr(0, bracket)))
    name.resize(bracket);
  if (!hasVisibleCharacter(name)) return std::string(utf8Prefix(uuid, kTextLength));
  return name;
}

std::vector<ListedRenderer> listedRenderers(const RendererList& list) {
  std::vector<ListedRenderer> listed;
  for (int slot = 0; slot < kRendererSlots; ++slot) {
    std::string id = slotText(list.ids[slot]);
    if (id.empty()) continue;
    std::string name = slotText(list.names[slot]);
    if (name.empty()) name = id;
    listed.push_back({slot, std::move(name), std::move(id)});
  }
  return listed;
}

int fillRendererList(RendererList& list, const std::vector<RendererListEntry>& entries) {
  int slot = 0;
  int leftOut = 0;
  for (const auto& entry : entries) {
    if (entry.uuid.empty()) continue;
    if (slot == kRendererSlots) {
      ++leftOut;
      continue;
    }
    copyIntoField(list.names[slot], listedRendererName(entry.friendlyName, entry.uuid));
    copyIntoField(list.ids[slot], entry.uuid);
    ++slot;
  }
  for (; slot < kRendererSlots; ++slot) {
    list.names[slot][0] = '\0';
    list.ids[slot][0] = '\0';
  }
  return leftOut;
}

std::string rendererIdAt(const RendererList& list, int index) {
  if (index < 0 || index >= kRendererSlots) return {};
  return slotText(list.ids[index]);
}
