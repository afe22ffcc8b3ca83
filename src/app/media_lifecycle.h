#pragma once

// What the application asks of the media sources at start and stop, beyond
// their own modules' calls (loadScreensaverPictures, initFrameStore,
// serviceTick).
void createPlayerSource();        // the player source with no media; its end goes to the channels
void createCaptureSinkWindows();  // the windows that receive captured web content
void releaseMediaSources();       // players, capture windows, per-source buffers
