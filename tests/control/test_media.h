#pragma once
#include "media/media_sources.h"

// The media sources the channel tests drive, built once for the test program
// and handed to the channels; the players in them only record their calls.
MediaSources& testMedia();
// Empties the frame store and every sound ring before a test.
void freshMedia();
