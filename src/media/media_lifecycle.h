#pragma once

// What the application core asks of the media sources at start and stop.
void loadScreensaverPictures();   // the test card and idle pictures
void initFrameStore();            // empties the per-source frame stores
void createPlayerSource();        // the player source with no media
void serviceTick();               // pending player starts and controls (main thread)
void createCaptureSinkWindows();  // the windows that receive captured web content
void releaseMediaSources();       // players, capture windows, per-source buffers
