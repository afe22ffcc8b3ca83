#include "media/media_lifecycle.h"

// Nothing there yet: no player, frame store or capture input is built.
void loadScreensaverPictures() {}
void initFrameStore() {}
void createPlayerSource() {}
void serviceTick() {}
void createCaptureSinkWindows() {}
void releaseMediaSources() {}
