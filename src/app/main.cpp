// Morvext: the main program. Makes the program folder its current directory,
// reads its settings, learns the host identity and runs the start-up
// sequence on the main loop until a quit path ends it.
#include <unistd.h>

#include <cstdio>

#include "app/application.h"
#include "app/failure_reports.h"
#include "app/media_lifecycle.h"
#include "core/host_identity.h"
#include "core/log.h"
#include "core/settings.h"
#include "media/media_sources.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/main_loop.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  // First of all: a quit signal during start-up quits as a later one does.
  platform::catchQuitSignalsEarly();
  (void)argv;
  const std::string programFolder = platform::programFolderPath();
  if (chdir(programFolder.c_str()) != 0) {
    std::fprintf(stderr, "Morvext: cannot enter its program folder %s\n", programFolder.c_str());
    return 1;
  }
  loadSettings();
  platform::chooseDesktopMode(currentSettings().headless);
  platform::setMessageBoxSink([](const std::string& line) { writeLog(line); });
  // Every window lives in the runtime folder; one that is not ours would
  // leave the program without its windows (and without a word).
  if (const std::string problem = platform::prepareRuntimeFolder(); !problem.empty()) {
    std::fprintf(stderr, "Morvext: %s\n", problem.c_str());
    return 1;
  }

  // Any argument skips the host identity, as a development start does.
  if (argc <= 1) {
    if (!initialiseHostIdentity()) return 0;
  }

  FailureReports failures;
  MediaSources media(failures);
  useMediaSourcesEverywhere(media);
  Application application(media);
  if (!application.created()) {
    std::fprintf(stderr, "Morvext: cannot create its main window\n");
    return 0;
  }
  return application.run();
}
