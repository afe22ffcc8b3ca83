#pragma once
#include <string>

// One sync attempt with the vendor API server (or the bundled content).
// showErrors true shows the failure message boxes.
bool syncWithVendor(bool showErrors);
// The DLNA device-type configuration text held from the last sync (empty
// when it was not fetched).
std::string heldDlnaConfigText();
