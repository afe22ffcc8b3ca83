#pragma once
#include <cstdint>
#include <string>

// The input channel of every muxer output, switching between channels, the
// intro clip before new renderers, the request queue, and drawing the
// current channel's picture into an output's 1280 x 720 canvas.

constexpr int CHANNEL_BLACK = 0;
constexpr int CHANNEL_PLAYER = 1;
constexpr int INPUT_CHANNEL_VLC_1 = 2;
constexpr int INPUT_CHANNEL_VLC_2 = 3;
constexpr int INPUT_CHANNEL_VLC_3 = 4;
constexpr int CHANNEL_WEB = 5;
constexpr int INPUT_CHANNEL_CHROME_1 = 6;

constexpr int WEB_MODE_NONE = 0;
constexpr int WEB_MODE_DIRECT = 1;
constexpr int WEB_MODE_EXTERNAL = 2;

constexpr int kOutputCount = 3;
constexpr int kCanvasWidth = 1280;
constexpr int kCanvasHeight = 720;
constexpr int kCanvasRowBytes = kCanvasWidth * 3;
constexpr int kCanvasBytes = kCanvasRowBytes * kCanvasHeight;  // 2,764,800

// Picture layout codes of frame slots.
constexpr int kLayoutRGB = 2;
constexpr int kLayoutBGR = 3;
constexpr int kLayoutRGBA = 28;

constexpr const char* kIntroClipPath = "Video/intro.ts";
constexpr const char* kTestCardPath = "ssaverbg.png";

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
// cleared (or is black for a black channel).
constexpr int32_t kCanvasAllBlack = -1;
bool fetchChannelFrame(int output, uint8_t* canvas, int64_t tMs, int32_t& lastWidth,
                       int32_t& lastHeight);

void drawPicture(uint8_t* canvas, int x, int y, const uint8_t* source, int width, int height,
                 int layout, int canvasHeight, bool flip, bool unpadded);

int channelOf(int output);
void setChannel(int output, int channel);
bool introActive(int output);
int webMode();
void setWebMode(int mode);

// The queued request of an output, for the status and for tests.
struct QueuedRequest {
  bool pending = false;
  std::string data;
  std::string type;
  std::string location;
};
QueuedRequest queuedRequest(int output);

// Test card: 1280 x 720 luminance bytes, row 0 at the top; all zero until
// loadScreensaverPictures found "ssaverbg.png".
void loadScreensaverPictures();
const uint8_t* testCardLuma();
bool loadTestCard(const std::string& path);

// Returns every channel, queue and flag to its start state (tests, shutdown).
void resetChannels();
