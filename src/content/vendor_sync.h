#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/program_version.h"

// Fetching the interface content from the vendor API server (or the bundled
// content): the default user tile file, the DLNA configuration text, the
// vendor tile text and, when newer, the packed interface.

inline constexpr const char* kVersionStampFileName = "uiconfig.txt";
inline constexpr const char* kInterfaceArchiveName = "UI.zip";

// One sync attempt of the program. showErrors true shows the failure message
// boxes, and after an interface error ends the program once the box closes
// (as a quit signal does).
bool syncWithVendor(bool showErrors);

// The texts the program's sync holds; empty until received, then never
// changed.
std::string heldDlnaConfigText();
std::string heldVendorTileText();

// How a sync reaches the server and the person at the PC; empty members take
// the program's own (vendorGet with the settings' host, a message box with
// the caption "Morvext", asking the main loop to quit as SIGTERM does, so
// that the program ends with exit code 0).
struct VendorSyncHooks {
  std::function<std::optional<std::string>(const std::string& pathAndQuery)> fetch;
  std::function<void(const std::string& text)> showMessage;
  std::function<void()> endProcess;
};

// The sync with the texts it holds.
class VendorSync {
 public:
  explicit VendorSync(VendorSyncHooks hooks = {});
  bool run(bool showErrors);
  std::string dlnaConfigText() const;
  std::string vendorTileText() const;

 private:
  bool fetchHeld(std::string& held, const char* request, const char* what, bool showErrors);
  bool interfaceError(int number, bool showErrors);
  bool updateInterface(const std::string& dataFolder, bool showErrors);

  VendorSyncHooks hooks_;
  mutable std::mutex heldMutex_;
  std::string dlnaConfig_;
  std::string vendorTiles_;
};
