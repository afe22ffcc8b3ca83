#include "capture/glenvix/user_browser.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "capture/glenvix/landing_address.h"

std::string findUserBrowser() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    // The name outranks the folder: with PATH "/a:/b", google-chrome in /a and chromium in /b, the
    // result is /b/chromium.
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      if (folder.empty()) continue;
      const std::string candidate = folder + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

std::vector<std::string> userBrowserArguments(const std::string& landing) {
  std::vector<std::string> args = {
      "--disable-minimize-on-second-launcher-item-click",
      // Hides the bar that warns about unsupported flags.
      "--test-type",
      // The page's sound plays without a click in it. A browser that is
      // already running (on the user's desktop) keeps its own rule.
      "--autoplay-policy=no-user-gesture-required",
      applicationPageArgument(landing),
  };
  if (const char* extra = std::getenv("MORVEXT_TEST_BROWSER_FLAGS")) {
    std::istringstream flags(extra);
    for (std::string flag; flags >> flag;) args.push_back(flag);
  }
  if (geteuid() == 0) args.push_back("--no-sandbox");
  return args;
}
