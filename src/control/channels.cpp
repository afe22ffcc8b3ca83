#include "control/channels.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "control/offscreen_browser.h"
#include "control/outputs.h"
#include "control/tv_remote.h"
#include "control/tv_start.h"
#include "control/web_content_address.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/shell_message.h"
#include "media/audio_sync_ring.h"
#include "media/capture_input.h"
#include "media/frame_store.h"
#include "media/media_sources.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "stream/frame_clock.h"
#include "platform/paths.h"

namespace {

constexpr size_t kQueueDataLimit = 1023;
constexpr size_t kQueueTypeLimit = 63;

std::atomic<uint8_t> g_active[kOutputCount];
// Set while the output shows the test card and waits for its TV's first read.
std::atomic<uint8_t> g_testCardDue[kOutputCount];
std::atomic<uint8_t> g_testCardFresh[kOutputCount];  // not drawn yet
// One switch at a time: play requests come on HTTP threads, the intro's end
// on the player's end thread and the TV's first read on the TV start wait's.
std::recursive_mutex g_switchMutex;
std::mutex g_queueMutex;
// One slot per output, guarded by g_queueMutex: a newer request replaces the waiting one.
QueuedRequest g_queue[kOutputCount];
std::atomic<uint8_t> g_firstSelectDone{0};
std::atomic<uint8_t> g_clearCanvas{0};
// 1 while the browser is taken to be on the idle page, so that it is not sent there again.
std::atomic<uint8_t> g_idlePageShown{0};

// The media sources the channels drive, handed over once by the application
// before the first request.
std::atomic<MediaSources*> g_media{nullptr};

bool validOutput(int output) { return output >= 0 && output < kOutputCount; }

Player& playerOf(int output) { return channelMedia().playerOfOutput(output); }
AudioSyncRing& soundOf(int output) { return playerOf(output).sound(); }
CaptureInput& capture() { return channelMedia().capture(); }

// The output shows CHANNEL, and its sound ring takes that channel's sound.
void showChannel(int output, int channel) {
  setChannel(output, channel);
  soundOf(output).setSoundKind(channel);
}

void queueRequest(int output, const std::string& type, const std::string& data,
                  const std::string& location) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  QueuedRequest& queued = g_queue[output];
  queued.type = type.substr(0, kQueueTypeLimit);
  queued.data = data.substr(0, kQueueDataLimit);
  queued.location = location;
  queued.pending = true;
}

// Takes the queued request of OUTPUT, if there is one.
bool takeQueued(int output, QueuedRequest& request) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  if (!g_queue[output].pending) return false;
  // Copied and emptied under one lock, so a request is handed out only once.
  request = g_queue[output];
  g_queue[output] = QueuedRequest{};
  return true;
}

void showIdlePage() {
  setWebContentAddress(idlePageAddress());
  sendBrowserHome();
  g_idlePageShown.store(1);
}

void showIdlePageUnlessShown() {
  if (g_idlePageShown.load() == 0) showIdlePage();
}

// The common tail of every channel start.
void finishChannelStart(int output, bool syncMode, float gain) {
  AudioSyncRing& sound = soundOf(output);
  sound.setAudioEnabled(false);
  sound.setAudioGain(gain);
  sound.reset();
  sound.setSyncMode(syncMode);
}

const char* channelName(int channel) {
  switch (channel) {
    case INPUT_CHANNEL_VLC_1: return "INPUT_CHANNEL_VLC_1";
    case INPUT_CHANNEL_VLC_2: return "INPUT_CHANNEL_VLC_2";
    case INPUT_CHANNEL_VLC_3: return "INPUT_CHANNEL_VLC_3";
    case INPUT_CHANNEL_CHROME_1: return "INPUT_CHANNEL_CHROME_1";
    default: return "UNKNOWN_CHANNEL";
  }
}

}  // namespace

namespace {

// The TV's first read (or its timeout) ends the test card: the intro starts,
// and the queued request after it.
// WAIT: the number of the wait that ended, set by the switch that began it
// (under the switch lock, which this takes first).
void startIntroOnceTvReads(int output, const std::shared_ptr<uint64_t>& wait,
                           TvStartOutcome outcome) {
  std::lock_guard switchLock(g_switchMutex);
  // A newer switch or a stop came first.
  if (!tvStartWaitCurrent(output, *wait) || g_active[output].load() == 0) return;
  g_testCardDue[output].store(0);
  if (outcome == TvStartOutcome::TimedOut)
    writeLogNumber("The TV has not started reading; the intro starts anyway on output ", output);
  startIntro(output);
}

void awaitTvThenStartIntro(int output) {
  const int timeoutMs = currentSettings().tvStartTimeoutS * 1000;
  auto wait = std::make_shared<uint64_t>(0);
  g_testCardFresh[output].store(1);
  g_testCardDue[output].store(1);
  *wait = beginTvStartWait(output, timeoutMs, [output, wait](TvStartOutcome outcome) {
    startIntroOnceTvReads(output, wait, outcome);
  });
}

}  // namespace

void selectChannel(int output, int rendererIndex, const std::string& type,
                   const std::string& location, const std::string& params,
                   const std::string& windowTitle, const std::string& name, int value,
                   bool force) {
  (void)windowTitle;
  (void)name;
  (void)value;
  if (!validOutput(output)) return;
  if (capture().waitWindowOpen()) return;
  std::lock_guard switchLock(g_switchMutex);
  if (g_firstSelectDone.exchange(1) == 0) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue[0] = QueuedRequest{};
    g_queue[1] = QueuedRequest{};
  }
  const bool active = g_active[output].load() != 0;
  if (active && !force) {
    queueRequest(output, type, params, location);
    return;
  }
  if (!force) {
    soundOf(output).setAudioEnabled(false);
    dispatch(output, params, location, false, type, false);
    return;
  }
  cancelTvStartWait(output);
  g_testCardDue[output].store(0);
  if (isStarted(output) || isRendererPlaying(output)) {
    // No settle time is needed around the stop: the player's stop returns once the
    // player is released, and stopOutput takes the muxer from the encoding
    // thread and waits for the stream's readers to take its end.
    showIdlePageUnlessShown();
    playerOf(output).stop();
    capture().stopGlenvix();
    stopOutput(output);
  }
  if (type == "CHROME" || type == "EXTCHROME") g_idlePageShown.store(0);
  queueRequest(output, type, params, location);
  g_active[output].store(1);
  soundOf(output).setAudioEnabled(false);
  setOutputRenderer(output, rendererIndex);
  showChannel(output, CHANNEL_PLAYER);
  g_clearCanvas.store(1);
  zeroOutputCanvases(1);
  forgetTvStart(output);
  startOutput(output);
  restartFrameClock();
  if (currentSettings().playAfterIntro) {
    // The order for a TV that needs a backlog: the intro now, Play after it.
    startIntro(output);
    return;
  }
  // The TV is told to play at once and shows the test card until it reads;
  // the wait is armed first so that an early read is not missed.
  awaitTvThenStartIntro(output);
  requestRendererPlay(output);
}

void dispatch(int output, const std::string& data, const std::string& location, bool loop,
              const std::string& type, bool noNavigate) {
  capture().waitWindowOpen();  // closes an expired wait window
  if (type == "VLC")
    startLocalMedia(output, data, location, loop, "Movie");
  else if (type == "CHROME")
    startWebChannel(output, data, noNavigate);
  else
    startExternalWebChannel(output, data, noNavigate);
}

void startLocalMedia(int output, const std::string& path, const std::string& location,
                     bool loop, const std::string& kind) {
  (void)loop;  // files never loop here
  if (!validOutput(output)) return;
  soundOf(output).setAudioGain(0.0f);
  capture().stopGlenvix();
  showIdlePageUnlessShown();
  playerOf(output).stop();
  playerOf(output).setMedia(path, location, kind);
  forgetTvPause();
  showChannel(output, CHANNEL_PLAYER);
  g_clearCanvas.store(1);
  playerOf(output).requestStart();
  finishChannelStart(output, true, 1.0f);
  channelMedia().frameStore().resetSource(playerOf(output).source());
  restartFrameClock();
}

void startIntro(int output) {
  if (!validOutput(output)) return;
  capture().stopGlenvix();
  showIdlePageUnlessShown();
  playerOf(output).stop();
  playerOf(output).setMedia(platform::installedFilePath(kIntroClipPath), "Local", "Header");
  showChannel(output, CHANNEL_PLAYER);
  g_clearCanvas.store(1);
  playerOf(output).requestStart();
  finishChannelStart(output, false, 0.125f);
  channelMedia().frameStore().resetSource(playerOf(output).source());
  restartFrameClock();
}

void startWebChannel(int output, const std::string& address, bool noNavigate) {
  if (!validOutput(output)) return;
  soundOf(output).setAudioGain(0.0f);
  capture().stopGlenvix();
  playerOf(output).stop();
  g_clearCanvas.store(1);
  // The sinks check the mode with every message they take: from here on
  // they take only the new channel's, and what came before is dropped by
  // the source reset below. No settle time is needed between the modes.
  capture().setWebMode(WEB_MODE_NONE);
  capture().setSound(soundOf(output));
  showChannel(output, CHANNEL_WEB);
  capture().setWebMode(WEB_MODE_DIRECT);
  if (!noNavigate) {
    setWebContentAddress(address);
    sendBrowserHomeStartingBrowser();
  }
  g_idlePageShown.store(0);
  finishChannelStart(output, true, 1.0f);
  channelMedia().frameStore().resetSource(SOURCE_WEB);
  restartFrameClock();
}

void startExternalWebChannel(int output, const std::string& address, bool noLaunch) {
  if (!validOutput(output)) return;
  soundOf(output).setAudioGain(0.0f);
  showIdlePageUnlessShown();
  playerOf(output).stop();
  g_clearCanvas.store(1);
  capture().setWebMode(WEB_MODE_NONE);
  capture().setSound(soundOf(output));
  showChannel(output, CHANNEL_WEB);
  capture().setWebMode(WEB_MODE_EXTERNAL);
  if (!(noLaunch && capture().glenvixRunsWithAddress())) {
    capture().startGlenvix(address);
    g_idlePageShown.store(0);
  }
  finishChannelStart(output, true, 1.0f);
  channelMedia().frameStore().resetSource(SOURCE_WEB);
  restartFrameClock();
}

void onMediaEnded(int output) {
  if (!validOutput(output)) return;
  std::lock_guard switchLock(g_switchMutex);
  QueuedRequest request;
  if (g_active[output].load() != 0) {
    // An end while the output still waits for its TV is not the intro's
    // (the intro has not started): the wait goes on.
    if (g_testCardDue[output].load() != 0 || waitingForTv(output)) return;
    // The player reports the end once playout has passed the last picture
    // of the intro, so the queued request follows without a pause.
    g_active[output].store(0);
    soundOf(output).setAudioEnabled(false);
    if (takeQueued(output, request))
      dispatch(output, request.data, request.location, false, request.type, false);
    // The TV was told to play when the output started, unless it wants the
    // intro first.
    if (currentSettings().playAfterIntro) requestRendererPlay(output);
    return;
  }
  soundOf(output).setAudioEnabled(false);
  if (takeQueued(output, request))
    dispatch(output, request.data, request.location, false, request.type, false);
}

void stopChannel(int output, int rendererIndex) {
  std::lock_guard switchLock(g_switchMutex);
  if (validOutput(output)) {
    // A stopped output is in no intro, and none waits for its TV.
    cancelTvStartWait(output);
    g_testCardDue[output].store(0);
    g_active[output].store(0);
  }
  soundOf(output).setAudioEnabled(false);
  setOutputRenderer(output, rendererIndex);
  stopOutput(output);
  playerOf(output).stop();
  capture().stopGlenvix();
  setDlnaStateText("STOPPED");
}

namespace {

// The idle clock asks for a picture every few milliseconds: a buffer already
// black is left as it is.
bool clearToBlack(uint8_t* canvas, int32_t& lastWidth, int32_t& lastHeight) {
  if (lastWidth != kCanvasAllBlack || lastHeight != kCanvasAllBlack) {
    clearCanvas(canvas);
    lastWidth = kCanvasAllBlack;
    lastHeight = kCanvasAllBlack;
  }
  return true;
}

}  // namespace

bool fetchChannelFrame(int output, uint8_t* canvas, int64_t tMs, int32_t& lastWidth,
                       int32_t& lastHeight, int64_t* picturePts) {
  if (picturePts) *picturePts = -1;
  if (!validOutput(output) || canvas == nullptr) return false;
  bool cleared = false;
  if (g_clearCanvas.exchange(0) != 0) {
    zeroOutputCanvases(1);
    cleared = true;
  }
  if (g_testCardDue[output].load() != 0) {
    // Drawn once: the clock repeats the last picture while no new one comes.
    if (g_testCardFresh[output].exchange(0) == 0 && !cleared) return false;
    drawTestCard(canvas);
    lastWidth = kCanvasWidth;
    lastHeight = kCanvasHeight;
    return true;
  }
  const int channel = channelOf(output);
  // Without media sources (an engine run on its own) every channel is black.
  if (g_media.load() == nullptr) return clearToBlack(canvas, lastWidth, lastHeight);
  const int playerSource = playerOf(output).source();
  int source = playerSource;
  switch (channel) {
    case CHANNEL_BLACK:
      return clearToBlack(canvas, lastWidth, lastHeight);
    case CHANNEL_PLAYER: break;
    case CHANNEL_WEB:
      source = SOURCE_WEB;
      break;
    default:
      platform::postMessageBox(channelName(channel), "Input not supported:");
      showChannel(output, CHANNEL_BLACK);
      return false;
  }
  FrameStore& frames = channelMedia().frameStore();
  FrameResult found = frames.frameForTime(source, tMs, kPlayoutDelayFrames);
  if (found.status == FrameLookup::NoSource) {
    if (source == playerSource) return clearToBlack(canvas, lastWidth, lastHeight);
    return cleared;
  }
  if (found.status == FrameLookup::None) return cleared;

  FrameSlot* slot = found.slot;
  const int32_t width = slot->width.load(std::memory_order_relaxed);
  const int32_t height = slot->height.load(std::memory_order_relaxed);
  const size_t needed = i420Bytes(width, height);
  if (needed == 0 || slot->buffer == nullptr || needed > slot->capacity) {
    FrameStore::releaseFrame(slot);
    return cleared;
  }
  if (lastWidth > width || lastHeight > height) clearCanvas(canvas);
  lastWidth = width;
  lastHeight = height;
  drawPicture(canvas, slot->buffer, width, height);
  const int64_t pts = slot->pts.load(std::memory_order_relaxed);
  soundOf(output).setVideoPts(pts);
  if (picturePts) *picturePts = pts;
  FrameStore::releaseFrame(slot);
  return true;
}

bool introActive(int output) { return validOutput(output) && g_active[output].load() != 0; }

TvStartStatus tvStartStatus(int output) {
  return {waitingForTv(output), tvHasRead(output), tvStartTimedOut(output)};
}

QueuedRequest queuedRequest(int output) {
  if (!validOutput(output)) return {};
  std::lock_guard<std::mutex> lock(g_queueMutex);
  return g_queue[output];
}

void resetChannels() {
  for (int output = 0; output < kOutputCount; ++output) {
    cancelTvStartWait(output);
    forgetTvStart(output);
    setChannel(output, CHANNEL_BLACK);
    if (g_media.load() != nullptr) soundOf(output).setSoundKind(CHANNEL_BLACK);
    g_active[output].store(0);
    g_testCardDue[output].store(0);
  }
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    for (QueuedRequest& queued : g_queue) queued = QueuedRequest{};
  }
  g_firstSelectDone.store(0);
  g_clearCanvas.store(0);
  g_idlePageShown.store(0);
  if (g_media.load() != nullptr) capture().setWebMode(WEB_MODE_NONE);
}

void useMediaSources(MediaSources& media) { g_media.store(&media); }

MediaSources& channelMedia() { return *g_media.load(); }
