#pragma once
#include <optional>
#include <string>

// The decisions the browser handlers make about pages, kept free of the
// toolkit so they can be checked on their own.

// Load errors (Chromium's net error numbers).
constexpr int kErrorAborted = -3;
constexpr int kErrorUnknownScheme = -302;

// The page shown in place of one that failed to load, or no value when the
// failure shows nothing: an aborted load (it became a download, or another
// load replaced it), and an address of a scheme the browser does not handle
// while the frame is on a "spotify:" address (the system opens those).
// The address is written into the page with HTML's special characters
// escaped, so it shows as it was typed and cannot add markup.
std::optional<std::string> errorPageFor(int errorCode, const std::string& errorText,
                                        const std::string& failedUrl, const std::string& frameUrl);

// After a renderer ended abnormally: whether to load the start address
// again. FRAMEURL is the main frame's address at the time. The interface
// itself (an address under the start address) is not reloaded.
bool reloadStartAfterCrash(const std::string& startAddress, const std::string& frameUrl);

// Whether a failed load means Morvext is not answering yet: a connection
// refused, reset or closed without an answer, for an address under the
// start address.
bool morvextNotAnswering(int errorCode, const std::string& startAddress,
                         const std::string& failedUrl);

// The short page shown while the shell waits for Morvext.
std::string startingPage();

// Whether a quota request for web storage of SIZE bytes is granted.
bool quotaGranted(long long size);
constexpr long long kMaxStorageQuota = 20971520;  // 20 MiB
