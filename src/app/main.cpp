// Morvext: the main program. Makes its program folder its current directory
// (the user's own beside an installed, read-only Morvext), reads its
// settings, hands over to a Morvext of this user that already runs, learns
// the host identity and runs the start-up sequence on the main loop until a
// quit path ends it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/application.h"
#include "app/running_instance.h"
#include "core/host_identity.h"
#include "core/log.h"
#include "core/settings.h"
#include "media/media_sources.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/heap_arenas.h"
#include "platform/main_loop.h"
#include "platform/paths.h"
#include "platform/sleep_inhibitor.h"
#include "platform/work_folder.h"

namespace {

// Forces this run headless whatever the settings and DISPLAY say (the user
// service of a box without a screen), without a change to morvext.conf.
constexpr const char* kHeadlessVariable = "MORVEXT_HEADLESS";

bool headlessForced() {
  const char* value = std::getenv(kHeadlessVariable);
  return value && std::strcmp(value, "1") == 0;
}

// What the user's program folder holds beside an installation.
platform::WorkFolderLayout userFolderLayout(const std::string& installFolder) {
  platform::WorkFolderLayout layout;
  layout.folders = {"Recordings", "TestServerDirectory"};
  layout.copiedFiles = {"StreamConfig.txt", "DLNAconfig.txt"};
  layout.startFile = kSettingsFileName;
  layout.startFileText =
      "# Your Morvext settings: only the keys you change, one \"key = value\" a line.\n"
      "# Every other key keeps its default from " + installFolder + kSettingsFileName +
      ",\n# which lists them all.\n";
  return layout;
}

// Names the two folders for this process and the programs it starts, makes
// the user's folder ready when it is not the installation, and enters it.
bool enterProgramFolder() {
  const std::string installFolder = platform::programFolderPath();
  setenv(platform::kInstallFolderVariable, installFolder.c_str(), 1);
  const std::string workFolder = platform::workFolderPath();
  if (workFolder != installFolder) {
    const std::string problem =
        platform::prepareWorkFolder(workFolder, installFolder, userFolderLayout(installFolder));
    if (!problem.empty()) {
      std::fprintf(stderr, "Morvext: %s\n", problem.c_str());
      return false;
    }
  }
  setenv(platform::kProgramFolderVariable, workFolder.c_str(), 1);
  if (chdir(workFolder.c_str()) != 0) {
    std::fprintf(stderr, "Morvext: cannot enter its program folder %s\n", workFolder.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a quit signal during start-up quits as a later one does.
  platform::catchQuitSignalsEarly();
  platform::useFewHeapArenas();
  (void)argv;
  if (!enterProgramFolder()) return 1;
  loadSettings();
  platform::chooseDesktopMode(currentSettings().headless || headlessForced());
  // A box without a desktop is on standard error already.
  platform::setMessageBoxSink([](const std::string& line) { writeLogBesideOwnOutput(line); });
  // Every window lives in the runtime folder; one that is not ours would
  // leave the program without its windows (and without a word).
  if (const std::string problem = platform::prepareRuntimeFolder(); !problem.empty()) {
    std::fprintf(stderr, "Morvext: %s\n", problem.c_str());
    return 1;
  }
  // A second start shows the first one instead of failing on its ports.
  if (const auto running = runningInstanceWindow()) return handOverToRunningInstance(running);

  // Any argument skips the host identity, as a development start does.
  if (argc <= 1) {
    if (!initialiseHostIdentity()) return 0;
  }

  platform::startSleepInhibitor(
      [](const std::string& line) { writeLogOncePer("sleep inhibitor", line); });
  Application application;
  if (!application.created()) {
    std::fprintf(stderr, "Morvext: cannot create its main window\n");
    return 0;
  }
  return application.run();
}
