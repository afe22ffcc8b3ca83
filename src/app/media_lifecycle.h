#pragma once

class MediaSources;
class Switcher;
class WebSocketServer;

// What the application does with the media sources it builds: hands them to
// the layers that use them (the web picture stream, with the engine's
// canvases for the thumbnails; the muxer outputs' sound; the players' ends
// to the switcher) and takes them down at shutdown.
void useMediaSourcesEverywhere(MediaSources& media, Switcher& switcher,
                               WebSocketServer& webSocket);
// Players stopped, their ends no longer reported, capture windows gone; the
// sources themselves go with their owner.
void releaseMediaSources(MediaSources& media);
