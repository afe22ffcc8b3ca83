#include "content/vendor_sync.h"

#include "core/log.h"

// Nothing there yet: no content source is built, so there is nothing to sync
// and no configuration to hold.
bool syncWithVendor(bool /*showErrors*/) {
  writeLog("content sync: no content source built yet");
  return true;
}

std::string heldDlnaConfigText() { return {}; }

#include "content/section_documents.h"

std::string sectionDocument(int) { return {}; }
void invalidateSectionDocuments() {}
