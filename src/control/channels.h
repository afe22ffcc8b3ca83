#pragma once
#include <cstdint>
#include <string>

#include "media/canvas.h"

// The switcher: the input channel of every muxer output, switching between
// channels, the intro clip before new renderers, the request queue, and
// drawing the current channel's picture into an output's canvas.

constexpr const char* kIntroClipPath = "Video/intro.ts";

class MediaSources;

// The media sources the channels drive: handed over by the application
// before the first request, and living until the channels are no longer
// called.
void useMediaSources(MediaSources& media);
MediaSources& channelMedia();

// Play requests (the command API's thread). LOCATION is "Local" or "Remote".
void selectChannel(int output, int rendererIndex, const std::string& type,
                   const std::string& location, const std::string& params,
                   const std::string& windowTitle, const std::string& name, int value, bool force);
void dispatch(int output, const std::string& data, const std::string& location, bool loop,
              const std::string& type, bool noNavigate);
void startLocalMedia(int output, const std::string& path, const std::string& location,
                     bool loop, const std::string& kind);
void startWebChannel(int output, const std::string& address, bool noNavigate);
void startExternalWebChannel(int output, const std::string& address, bool noLaunch);
void startIntro(int output);
void onMediaEnded(int output);
void stopChannel(int output, int rendererIndex);

// The frame clock's fetch: draws the due picture into CANVAS (bottom-up BGR,
// 3,840-byte rows). lastWidth/lastHeight are the remembered size of the
// picture last drawn into that canvas buffer; both are kCanvasAllBlack once
// the buffer was cleared to black, so that a black channel does not clear it
// again on every call. True when the canvas holds a new picture or was
// cleared (or is black for a black channel). PICTUREPTS, when given, gets
// the pts of the source picture drawn, or -1 when the canvas shows none.
constexpr int32_t kCanvasAllBlack = -1;
bool fetchChannelFrame(int output, uint8_t* canvas, int64_t tMs, int32_t& lastWidth,
                       int32_t& lastHeight, int64_t* picturePts = nullptr);

bool introActive(int output);

// Where the output's TV is in its start: told to play and not read yet (the
// output shows the test card), read its stream since it was told to play,
// or did not read within the start timeout.
struct TvStartStatus {
  bool waiting = false;
  bool read = false;
  bool timedOut = false;
};
TvStartStatus tvStartStatus(int output);

// The queued request of an output, for the status and for tests.
struct QueuedRequest {
  bool pending = false;
  std::string data;
  std::string type;
  std::string location;
};
QueuedRequest queuedRequest(int output);

// Returns every channel, queue and flag to its start state (tests, shutdown).
void resetChannels();
