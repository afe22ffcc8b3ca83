#pragma once

class Switcher;

// What the application asks of the media sources at start and stop, beyond
// their own modules' calls (loadScreensaverPictures, initFrameStore,
// serviceTick).
void createPlayerSource(Switcher& switcher);  // no media yet; its end goes to the switcher
void createCaptureSinkWindows();              // the windows that receive captured web content
void releaseMediaSources();                   // players, capture windows, per-source buffers
