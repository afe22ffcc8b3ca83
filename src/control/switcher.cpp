#include "control/switcher.h"

#include <algorithm>
#include <cstring>

#include "control/offscreen_browser.h"
#include "control/web_content_address.h"
#include "core/failure_observer.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/shell_message.h"
#include "dlna/tv_control.h"
#include "media/audio_sync_ring.h"
#include "media/canvas.h"
#include "media/capture_input.h"
#include "media/frame_store.h"
#include "media/media_sources.h"
#include "media/resume_positions.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "stream/recording.h"
#include "stream/stream_config.h"

namespace {

const char* channelName(int channel) {
  switch (channel) {
    case INPUT_CHANNEL_VLC_1: return "INPUT_CHANNEL_VLC_1";
    case INPUT_CHANNEL_VLC_2: return "INPUT_CHANNEL_VLC_2";
    case INPUT_CHANNEL_VLC_3: return "INPUT_CHANNEL_VLC_3";
    case INPUT_CHANNEL_CHROME_1: return "INPUT_CHANNEL_CHROME_1";
    default: return "UNKNOWN_CHANNEL";
  }
}

// The idle clock asks for a picture every frame period: a buffer already
// black is left as it is.
bool clearToBlack(uint8_t* canvas, int32_t& lastWidth, int32_t& lastHeight) {
  if (lastWidth != Switcher::kCanvasAllBlack || lastHeight != Switcher::kCanvasAllBlack) {
    clearCanvas(canvas);
    lastWidth = Switcher::kCanvasAllBlack;
    lastHeight = Switcher::kCanvasAllBlack;
  }
  return true;
}

}  // namespace

Switcher::Switcher(Engine& engine, MediaSources& media) : engine_(engine), media_(media) {
  engine_.setDraw([this](Output& output, uint8_t* canvas, int64_t tMs, int32_t& lastWidth,
                         int32_t& lastHeight, int64_t* picturePts) {
    return drawFrame(output, canvas, tMs, lastWidth, lastHeight, picturePts);
  });
  engine_.setTransportListener([this](const std::string& uuid, const std::string& state) {
    transportChanged(uuid, state);
  });
  // Told on DLNA's thread, which an output's stop waits for under the
  // switch lock: the switch is taken on a thread of its own.
  engine_.setProbeListener([this](int number) {
    probes_.post([this, number] { tvReadWasAProbe(engine_.output(number)); });
  });
}

Switcher::~Switcher() {
  engine_.setProbeListener(nullptr);
  probes_.stop();
  engine_.shutdown();
  // A start already on its way finishes (it finds its wait ended) first.
  for (int number = 0; number < Engine::kOutputs; ++number) engine_.output(number).tvStart().stop();
  engine_.setDraw(nullptr);
  engine_.setTransportListener(nullptr);
}

Player& Switcher::playerOf(const Output& output) { return media_.playerOfOutput(output.number()); }

AudioSyncRing& Switcher::soundOf(const Output& output) { return playerOf(output).sound(); }

// The output shows CHANNEL, and its sound ring takes that channel's sound.
void Switcher::showChannel(Output& output, int channel) {
  output.setChannel(channel);
  soundOf(output).setSoundKind(channel);
}

void Switcher::showIdlePage() {
  engine_.browser().address().set(idlePageAddress());
  sendBrowserHome();
  idlePageShown_.store(true);
}

void Switcher::showIdlePageUnlessShown() {
  if (!idlePageShown_.load()) showIdlePage();
}

bool Switcher::webPageOnAnotherOutput(const Output& output) {
  for (int number = 1; number < Engine::kOutputs; ++number) {
    Output& other = engine_.output(number);
    if (number != output.number() && other.started() && other.channel() == CHANNEL_WEB)
      return true;
  }
  return false;
}

// The web page and the web-capture controller belong to the output showing
// them: another output's start leaves them.
void Switcher::stopSources(Output& output) {
  if (!webPageOnAnotherOutput(output)) {
    media_.capture().stopGlenvix();
    showIdlePageUnlessShown();
  }
  playerOf(output).stop();
}

void Switcher::finishChannelStart(Output& output, bool syncMode, float gain) {
  AudioSyncRing& sound = soundOf(output);
  sound.setAudioEnabled(false);
  sound.setAudioGain(gain);
  sound.reset();
  sound.setSyncMode(syncMode);
  output.restartClock();
}

void Switcher::applyPageVolume(Output& output) {
  const std::string address = output.playedTile().media;
  int percent = kMaxVolumePercent;
  if (const auto remembered = media_.positions().find(address, wallClockMs() / 1000))
    percent = remembered->volumePercent;
  soundOf(output).setVolume(static_cast<float>(percent) / kMaxVolumePercent);
}

// The TV's first read (or its timeout) ends the test card: the intro starts,
// and the queued request after it.
void Switcher::startIntroOnceTvReads(Output& output, uint64_t wait, TvStartOutcome outcome) {
  std::lock_guard switchLock(switchMutex_);
  // A newer switch or a stop came first.
  if (!output.tvStart().current(wait) || !output.active.load()) return;
  output.testCardDue.store(false);
  if (outcome == TvStartOutcome::TimedOut)
    writeLogNumber("The TV has not started reading; the intro starts anyway on output ",
                   output.number());
  startIntro(output);
}

// The read that started the intro was only a probe: the test card comes
// back, and the TV's real read starts the intro again, so that it sees the
// intro whole. Once the tile itself plays, nothing goes back.
void Switcher::tvReadWasAProbe(Output& output) {
  std::lock_guard switchLock(switchMutex_);
  if (!output.started()) return;
  output.tvStart().forget();  // the TV has not read yet
  if (!output.active.load() || output.testCardDue.load()) return;
  if (playerOf(output).mediaKindText() != "Header") return;
  playerOf(output).stop();
  soundOf(output).setAudioEnabled(false);
  awaitTvThenStartIntro(output);
}

void Switcher::awaitTvThenStartIntro(Output& output) {
  const int timeoutMs = currentSettings().tvStartTimeoutS * 1000;
  output.testCardFresh.store(true);
  output.testCardDue.store(true);
  // The wait's number is known only once begun; the switch lock, which the
  // start takes first, keeps the start from running before it is stored.
  auto wait = std::make_shared<uint64_t>(0);
  *wait = output.tvStart().begin(timeoutMs, [this, &output, wait](TvStartOutcome outcome) {
    startIntroOnceTvReads(output, *wait, outcome);
  });
}

CommandResult Switcher::play(int number, const std::string& rendererId, const std::string& type,
                             const std::string& location, const std::string& params, bool force,
                             const PlayedTile& tile) {
  if (!engine_.validOutput(number) || number == Engine::kRecording)
    return {false, "There is no such TV output"};
  if (media_.capture().waitWindowOpen()) return {false, "A switch is still settling"};
  Output& output = engine_.output(number);
  std::lock_guard switchLock(switchMutex_);
  const bool web = type == "CHROME" || type == "EXTCHROME";
  // One off-screen browser and one capture input: one web page at a time.
  if (web && webPageOnAnotherOutput(output)) {
    engine_.failures().failed({FailureAudience::Log, number, kWebPageOnAnotherTv, ""});
    return {false, kWebPageOnAnotherTv};
  }
  if (!firstSelectDone_.exchange(true)) {
    for (int other = 0; other < Engine::kOutputs; ++other) engine_.output(other).clearQueue();
  }
  lastLaunched_.store(number);
  output.setPlayedTile(tile);
  // Another TV joins what the output shows: one encode for both.
  if (!force && output.started() && !rendererId.empty() && !output.hasRenderer(rendererId)) {
    output.addRenderer(rendererId);
    output.requestPlay(rendererId);
  }
  if (output.active.load() && !force) {
    output.queue(type, params, location);
    return {};
  }
  if (!force) {
    soundOf(output).setAudioEnabled(false);
    dispatch(output, params, location, type, false);
    return {};
  }
  output.tvStart().cancel();
  output.testCardDue.store(false);
  if (output.started() || output.rendererPlaying()) {
    // No settle time is needed around the stop: stopPlayer returns once the
    // player is released, and the output's stop takes the muxer from the
    // encoding thread and waits for the stream's readers to take its end.
    stopSources(output);
    output.stop();
  }
  if (web) idlePageShown_.store(false);
  output.queue(type, params, location);
  output.active.store(true);
  soundOf(output).setAudioEnabled(false);
  output.addRenderer(rendererId);
  showChannel(output, CHANNEL_PLAYER);
  output.clearCanvas.store(true);
  if (output.stream()) output.stream()->canvases().zero();
  output.tvStart().forget();
  // The frame clock feeds the TV: a launch that comes before the start-up
  // has started the engine starts it now, or the TV would wait for it.
  if (!engine_.stopping()) engine_.start();
  if (!output.start(streamConfig().prerollPictures)) {
    // Nothing to show a TV: the output stays stopped with its reason.
    output.active.store(false);
    output.clearQueue();
    output.stop();
    output.forgetPlayedTile();
    return {false, "The live stream could not be started"};
  }
  output.restartClock();
  if (currentSettings().playAfterIntro) {
    // The order for a TV that needs a backlog: the intro now, Play after it.
    startIntro(output);
    return {};
  }
  // The TV is told to play at once and shows the test card until it reads;
  // the wait is armed first so that an early read is not missed.
  awaitTvThenStartIntro(output);
  output.requestPlay(rendererId);
  return {};
}

void Switcher::dispatch(Output& output, const std::string& data, const std::string& location,
                        const std::string& type, bool noNavigate) {
  media_.capture().waitWindowOpen();  // closes an expired wait window
  if (type == "VLC")
    startLocalMedia(output, data, location, "Movie");
  else if (type == "CHROME")
    startWebChannel(output, data, noNavigate);
  else
    startExternalWebChannel(output, data, noNavigate);
}

void Switcher::startLocalMedia(Output& output, const std::string& path,
                               const std::string& location, const std::string& kind) {
  Player& player = playerOf(output);
  soundOf(output).setAudioGain(0.0f);
  stopSources(output);
  player.setMedia(path, location, kind);
  pausedByTv_.store(false);
  showChannel(output, CHANNEL_PLAYER);
  output.clearCanvas.store(true);
  player.requestStart();
  finishChannelStart(output, true, 1.0f);
  media_.frameStore().resetSource(player.source());
}

void Switcher::startIntro(Output& output) {
  Player& player = playerOf(output);
  stopSources(output);
  player.setMedia(platform::installedFilePath(kIntroClipPath), "Local", "Header");
  showChannel(output, CHANNEL_PLAYER);
  output.clearCanvas.store(true);
  player.requestStart();
  finishChannelStart(output, false, 0.125f);
  media_.frameStore().resetSource(player.source());
}

void Switcher::startWebChannel(Output& output, const std::string& address, bool noNavigate) {
  CaptureInput& capture = media_.capture();
  soundOf(output).setAudioGain(0.0f);
  capture.stopGlenvix();
  playerOf(output).stop();
  output.clearCanvas.store(true);
  // The sinks check the mode with every message they take: from here on
  // they take only the new channel's, and what came before is dropped by
  // the source reset below. No settle time is needed between the modes.
  capture.setWebMode(WEB_MODE_NONE);
  capture.setSound(soundOf(output));
  showChannel(output, CHANNEL_WEB);
  capture.setWebMode(WEB_MODE_DIRECT);
  engine_.browser().setPageOutput(output.number());
  if (!noNavigate) {
    engine_.browser().address().set(address);
    engine_.browser().sendHomeStarting();
  }
  idlePageShown_.store(false);
  finishChannelStart(output, true, 1.0f);
  applyPageVolume(output);
  media_.frameStore().resetSource(SOURCE_WEB);
}

void Switcher::startExternalWebChannel(Output& output, const std::string& address,
                                       bool noLaunch) {
  CaptureInput& capture = media_.capture();
  soundOf(output).setAudioGain(0.0f);
  showIdlePageUnlessShown();
  playerOf(output).stop();
  output.clearCanvas.store(true);
  capture.setWebMode(WEB_MODE_NONE);
  capture.setSound(soundOf(output));
  showChannel(output, CHANNEL_WEB);
  capture.setWebMode(WEB_MODE_EXTERNAL);
  if (!(noLaunch && capture.glenvixRunsWithAddress())) {
    capture.startGlenvix(address);
    idlePageShown_.store(false);
  }
  finishChannelStart(output, true, 1.0f);
  applyPageVolume(output);
  media_.frameStore().resetSource(SOURCE_WEB);
}

void Switcher::mediaEnded(int number) {
  if (!engine_.validOutput(number)) return;
  Output& output = engine_.output(number);
  std::lock_guard switchLock(switchMutex_);
  QueuedRequest request;
  if (output.active.load()) {
    // An end while the output still waits for its TV is not the intro's
    // (the intro has not started): the wait goes on.
    if (output.testCardDue.load() || output.tvStart().waiting()) return;
    // The player reports the end once playout has passed the last picture
    // of the intro, so the queued request follows without a pause.
    output.active.store(false);
    soundOf(output).setAudioEnabled(false);
    if (output.takeQueued(request))
      dispatch(output, request.data, request.location, request.type, false);
    // The TV was told to play when the output started, unless it wants the
    // intro first.
    if (currentSettings().playAfterIntro) output.requestPlay();
    return;
  }
  soundOf(output).setAudioEnabled(false);
  if (output.takeQueued(request))
    dispatch(output, request.data, request.location, request.type, false);
}

CommandResult Switcher::showWebSource(int number) {
  if (!engine_.validOutput(number) || number == Engine::kRecording)
    return {false, "There is no such TV output"};
  Output& output = engine_.output(number);
  std::lock_guard switchLock(switchMutex_);
  if (webPageOnAnotherOutput(output)) return {false, kWebPageOnAnotherTv};
  startWebChannel(output, "", true);
  return {};
}

CommandResult Switcher::stopTv(int number, const std::string& rendererId) {
  if (!engine_.validOutput(number) || number == Engine::kRecording)
    return {false, "There is no such TV output"};
  Output& output = engine_.output(number);
  std::lock_guard switchLock(switchMutex_);
  // Another TV still watches: only this one is told to stop.
  const std::vector<std::string> renderers = output.renderers();
  if (!rendererId.empty() && !renderers.empty() &&
      (renderers.size() > 1 || renderers.front() != rendererId)) {
    if (!output.removeRenderer(rendererId)) engine_.stopRenderer(rendererId);
    return {};
  }
  // A stopped output is in no intro, and none waits for its TV.
  output.tvStart().cancel();
  output.testCardDue.store(false);
  output.active.store(false);
  soundOf(output).setAudioEnabled(false);
  output.stop();
  output.forgetPlayedTile();
  if (!rendererId.empty()) engine_.stopRenderer(rendererId);  // one that left the set before
  stopSources(output);
  if (TvControl* tvs = engine_.tvs()) tvs->setStateText("STOPPED");
  return {};
}

CommandResult Switcher::control(int number, int code) {
  if (!engine_.validOutput(number)) return {false, "There is no such TV output"};
  if (playerOf(engine_.output(number)).requestControl(code) == 0)
    return {false, "The player did not take the command"};
  return {};
}

CommandResult Switcher::setVolume(int number, int percent) {
  if (!engine_.validOutput(number) || number == Engine::kRecording)
    return {false, "There is no such TV output"};
  Output& output = engine_.output(number);
  const int volume = std::clamp(percent, 0, kMaxVolumePercent);
  // What the output shows, and the tile it is for, stay as they are meanwhile.
  std::lock_guard switchLock(switchMutex_);
  if (output.channel() != CHANNEL_WEB) {
    playerOf(output).setVolume(volume);
    return {};
  }
  // A page's sound goes through the same ring as a film's.
  soundOf(output).setVolume(static_cast<float>(volume) / kMaxVolumePercent);
  media_.positions().rememberVolume(output.playedTile().media, volume, wallClockMs() / 1000);
  return {};
}

CommandResult Switcher::startRecording() {
  const RecordingOutcome outcome = engine_.recording().start();
  return {outcome.ok, outcome.reason};
}

CommandResult Switcher::stopAndSaveRecording() {
  const RecordingOutcome outcome = engine_.recording().stopAndSave();
  return {outcome.ok, outcome.reason};
}

int Switcher::outputOf(const std::string& rendererId) {
  if (rendererId.empty()) return 0;
  for (int number = 1; number < Engine::kOutputs; ++number) {
    if (engine_.output(number).hasRenderer(rendererId)) return number;
  }
  return 0;
}

// A file of the user's own, not the intro and not a stream from the network.
bool Switcher::playsAFile(Output& output) {
  const Player& player = playerOf(output);
  return output.channel() == CHANNEL_PLAYER && !output.active.load() && player.mediaIsLocal() &&
         player.mediaKindText() != "Header";
}

void Switcher::transportChanged(const std::string& uuid, const std::string& state) {
  const int number = outputOf(uuid);
  if (number == 0) return;
  Output& output = engine_.output(number);
  if (!output.started()) return;
  if (state == "PAUSED_PLAYBACK") {
    if (!playsAFile(output)) return;
    pausedByTv_.store(true);
    playerOf(output).requestControl(CONTROL_PAUSE);
  } else if (state == "PLAYING") {
    if (pausedByTv_.exchange(false) && playsAFile(output))
      playerOf(output).requestControl(CONTROL_PLAY);
  }
}

bool Switcher::drawFrame(Output& output, uint8_t* canvas, int64_t tMs, int32_t& lastWidth,
                         int32_t& lastHeight, int64_t* picturePts) {
  if (picturePts) *picturePts = -1;
  if (canvas == nullptr) return false;
  bool cleared = false;
  if (output.clearCanvas.exchange(false)) {
    if (output.stream()) output.stream()->canvases().zero();
    cleared = true;
  }
  if (output.testCardDue.load()) {
    // Drawn once: the clock repeats the last picture while no new one comes.
    if (!output.testCardFresh.exchange(false) && !cleared) return false;
    drawTestCard(canvas);
    lastWidth = kCanvasWidth;
    lastHeight = kCanvasHeight;
    return true;
  }
  const int channel = output.channel();
  const int playerSource = playerOf(output).source();
  int source = playerSource;
  switch (channel) {
    case CHANNEL_BLACK:
      return clearToBlack(canvas, lastWidth, lastHeight);
    case CHANNEL_PLAYER:
      break;
    case CHANNEL_WEB:
      source = SOURCE_WEB;
      break;
    default:
      engine_.failures().failed({FailureAudience::Log, output.number(), "Input not supported:",
                                 channelName(channel)});
      showChannel(output, CHANNEL_BLACK);
      return false;
  }
  const bool offscreenPage =
      source == SOURCE_WEB && media_.capture().webMode() == WEB_MODE_DIRECT;
  FrameResult found = media_.frameStore().frameForTime(
      source, tMs, offscreenPage ? kOffscreenPagePlayoutDelayFrames : kPlayoutDelayFrames);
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
