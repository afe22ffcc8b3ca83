/*
 * Brings the local interface content up to date in a fixed order: the default user tile file if
 * there is none, two configuration texts kept in memory, then the packed interface. Each step
 * needs the one before it to have got its answer, and the first failure ends the run with false.
 * The outside world is reached through hooks, so fetching, messages and quitting can be replaced.
 * One shared instance serves the free functions at the end, which is how a text fetched by a sync
 * reaches later readers.
 */
#include "content/vendor_sync.h"

#include <fstream>

#include "content/interface_archive.h"
#include "content/tile_catalogue.h"
#include "content/vendor_get.h"
#include "core/log.h"
#include "core/settings.h"
#include "platform/dialogs.h"
#include "platform/main_loop.h"
#include "platform/paths.h"

namespace {

constexpr const char* kDevelopStamp = "Develop!";
constexpr const char* kNoStamp = "000000";
constexpr std::size_t kStampLength = 8;

bool allDigits(const std::string& text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// The stamp of the unpacked interface: 8 digits, "Develop!" (a hand-made
// interface that is never replaced) or "000000" when there is none.
std::string readVersionStamp(const std::string& dataFolder) {
  std::ifstream file(dataFolder + kVersionStampFileName, std::ios::binary);
  std::string stamp(kStampLength, '\0');
  file.read(stamp.data(), static_cast<std::streamsize>(stamp.size()));
  // A file shorter than 8 bytes counts as no stamp; of a longer one only the first 8 bytes matter,
  // so a trailing line break does no harm.
  if (static_cast<std::size_t>(file.gcount()) != kStampLength) return kNoStamp;
  if (stamp == kDevelopStamp || allDigits(stamp)) return stamp;
  return kNoStamp;
}

bool fileReadable(const std::string& path) { return std::ifstream(path).is_open(); }

std::string query(const char* script) {
  return std::string("/") + script + ".php?v=" + kProgramVersionCode;
}

}  // namespace

// Fills every empty hook, so the other methods call them without checking.
VendorSync::VendorSync(VendorSyncHooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.fetch) {
    hooks_.fetch = [](const std::string& pathAndQuery) {
      // The host is read from the settings at each request, not kept from construction.
      return vendorGet(currentSettings().vendorHost, pathAndQuery);
    };
  }
  if (!hooks_.showMessage) {
    hooks_.showMessage = [](const std::string& text) { platform::messageBox(text, "Morvext"); };
  }
  if (!hooks_.endProcess) {
    // The way a quit signal goes: the shutdown joins the threads and main
    // returns 0.
    hooks_.endProcess = platform::requestQuit;
  }
}

// Returns a copy made under the lock, so the caller can go on using it while a sync stores a text.
std::string VendorSync::dlnaConfigText() const {
  std::lock_guard guard(heldMutex_);
  return dlnaConfig_;
}

std::string VendorSync::vendorTileText() const {
  std::lock_guard guard(heldMutex_);
  return vendorTiles_;
}

// Fetches a text only while HELD, a member guarded by heldMutex_, is still empty; a later run then
// reuses it without a request. An empty answer counts as a failure, since empty is also the mark
// for "not received yet".
bool VendorSync::fetchHeld(std::string& held, const char* request, const char* what,
                           bool showErrors) {
  {
    std::lock_guard guard(heldMutex_);
    if (!held.empty()) return true;
  }
  // Fetched without the lock, so that readers of the held texts don't wait for the network.
  auto answer = hooks_.fetch(query(request));
  if (!answer || answer->empty()) {
    if (showErrors) {
      hooks_.showMessage(std::string("Error trying to get fresh ") + what + " config from " +
                         currentSettings().vendorDomain);
    }
    return false;
  }
  std::lock_guard guard(heldMutex_);
  held = std::move(*answer);
  return true;
}

// Returns false in every case, so a caller can return its result directly. The numbers: 1 for a
// "fail" answer, 2 for a stamp that is not 8 digits, 3 when the archive can't be stored or
// unpacked, 4 for any other short answer. Without SHOWERRORS the failure is only logged and the
// program goes on.
bool VendorSync::interfaceError(int number, bool showErrors) {
  writeLogNumber("interface update failed: ", number);
  if (!showErrors) return false;
  hooks_.showMessage("Unable to get the current UI from the Morvext server, please see " +
                     currentSettings().vendorSite + " for details (" + std::to_string(number) +
                     ")");
  hooks_.endProcess();
  return false;
}

bool VendorSync::updateInterface(const std::string& dataFolder, bool showErrors) {
  const std::string stamp = readVersionStamp(dataFolder);
  if (stamp == kDevelopStamp) return true;

  // The server is told the stamp at hand, "000000" when there is none, and answers with a status
  // word or with a new stamp and archive.
  const auto answer = hooks_.fetch(std::string("/GetUI.php?v=") + kProgramVersionCode +
                                   "&ui=" + stamp);
  // Fewer than 8 bytes can't hold a stamp, so this is a status word, compared by its beginning:
  // "ok" with a line break after it still means that nothing is to be done.
  if (answer && answer->size() < kStampLength) {
    if (answer->rfind("ok", 0) == 0) return true;
    return interfaceError(answer->rfind("fail", 0) == 0 ? 1 : 4, showErrors);
  }
  if (answer) {
    const std::string newStamp = answer->substr(0, kStampLength);
    // Also turns away an error page, as the fetch does not look at the HTTP status: "<!DOCTYPE
    // html>" gives "<!DOCTYP" here and ends as error 2, before any file is touched.
    if (!allDigits(newStamp)) return interfaceError(2, showErrors);
    // The archive first: when it cannot be stored the old stamp stays, so the
    // next sync asks for the new interface again.
    if (!platform::replaceFileAtomically(dataFolder + kInterfaceArchiveName,
                                         answer->substr(kStampLength))) {
      writeLog("could not write UI.zip");
      return interfaceError(3, showErrors);
    }
    // The stamp only once the new interface is unpacked: a failed unpack
    // keeps the old stamp, so the next sync fetches it again and repairs it.
    if (!unpackInterface(dataFolder + kInterfaceArchiveName, dataFolder)) {
      return interfaceError(3, showErrors);
    }
    if (!platform::replaceFileAtomically(dataFolder + kVersionStampFileName, newStamp)) {
      // Only logged, as the new interface is already in place; the old stamp just makes the next
      // sync ask for it again.
      writeLog("could not write uiconfig.txt");
    }
    return true;
  }
  // With no answer the archive already there is unpacked again.
  if (!unpackInterface(dataFolder + kInterfaceArchiveName, dataFolder)) {
    return interfaceError(3, showErrors);
  }
  return true;
}

bool VendorSync::run(bool showErrors) {
  const std::string dataFolder = dataFolderPath();

  const std::string userTiles = dataFolder + kUserTileFileName;
  // A user tile file that can be opened is never fetched over, so the user's own tiles survive
  // each sync.
  if (!fileReadable(userTiles)) {
    const auto answer = hooks_.fetch(query("GetUIconfig_defaultUser"));
    if (!answer || answer->empty()) {
      if (showErrors) {
        hooks_.showMessage("Error trying to get fresh default config from " +
                           currentSettings().vendorDomain);
      }
      return false;
    }
    if (!platform::replaceFileAtomically(userTiles, *answer)) {
      // The sync goes on without the file; while it can't be opened, the next run fetches it
      // again.
      writeLog("could not write uiconfig_defaultuser.txt");
    }
  }

  if (!fetchHeld(dlnaConfig_, "GetDlnaConfig", "DLNA", showErrors)) return false;
  if (!fetchHeld(vendorTiles_, "GetUIconfig", "UI", showErrors)) return false;
  return updateInterface(dataFolder, showErrors);
}

namespace {
VendorSync& programSync() {
  // Built on the first call, which C++ makes safe between threads. The texts stay empty until a
  // sync has received them.
  static VendorSync sync;
  return sync;
}
}  // namespace

bool syncWithVendor(bool showErrors) { return programSync().run(showErrors); }

std::string heldDlnaConfigText() { return programSync().dlnaConfigText(); }
std::string heldVendorTileText() { return programSync().vendorTileText(); }
