#pragma once

class MediaSources;

// What the application does with the media sources it builds: hands them to
// the layers that use them (the channels, the web picture stream, the
// muxer outputs' sound) and takes them down at shutdown.
void useMediaSourcesEverywhere(MediaSources& media);
// Players stopped and capture windows gone; the sources themselves go with
// their owner.
void releaseMediaSources(MediaSources& media);
