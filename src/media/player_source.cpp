#include "media/player_source.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/server_context.h"
#include "media/audio_sync_ring.h"
#include "media/canvas.h"
#include "media/frame_store.h"
#include "media/video_probe.h"
#include "media/vlc_util.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/main_loop.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

constexpr size_t kTextLimit = 1023;
constexpr uint32_t kInitialAudioBytes = 32768;
// libVLC reads ahead of the pts by its caching (1 s by default) and hands
// the pictures over as soon as they are decoded, so the frame store holds
// that read-ahead on top of the playout delay: 1.65 s and more with the
// default, more than its 90 slots at 60 pictures a second. With 200 ms it
// holds up to about 1.15 s (70 pictures at 60 a second). The playout delay
// itself absorbs late deliveries.
constexpr int kCachingMs = 200;
// The end of the media is reported once everything is decoded, about a
// second before the last picture is due on screen. The report waits until
// playout has passed the media's last picture and sound by this much (the
// last picture posted, its sound pulled), but never longer than the store
// can hold pictures, plus a margin.
constexpr int64_t kEndTailUs = 150000;
// 90 slots of 16666 microseconds make 1499 ms in whole milliseconds; with the margin the limit is
// 1999 ms.
constexpr int64_t kEndWaitLimitMs = kSlotsPerSource * kFramePeriodUs / 1000 + 500;

// textMutex guards the path, the kind and isLocal, which callers set and serviceTick reads. The
// two flags are atomic so that they can be tested and cleared in one step without it.
struct PlayerSourceState {
  std::mutex textMutex;
  std::string mediaPath;
  std::string mediaKind;
  bool isLocal = true;
  std::atomic<uint8_t> startRequested{0};
  std::atomic<uint8_t> stopping{0};
  // Touched by libVLC's audio thread only (and at start-up).
  uint8_t* audioBuffer = nullptr;
  uint32_t audioCapacity = 0;
};

PlayerSourceState g_state[kSourceCount];
// The picture width asked of the transcoder for each source.
std::atomic<int32_t> g_requestedWidth[kSourceCount];
// There is one set of handles for all sources; the source number selects the texts, the flags and
// the place where pictures and sound go.
PlayerSource g_player;
// Held while a handle is used from outside the thread that releases it.
std::mutex g_handleMutex;
// 1 while nothing plays. It also silences the end event: onPlayerEvent reports an end only when it
// changes this from 0 to 1.
std::atomic<uint8_t> g_ended{1};
std::atomic<uint8_t> g_startFailed{0};
// Set while a control is carried out; another one arriving meanwhile is dropped, not queued.
std::atomic<uint8_t> g_controlBusy{0};
// Pending control: source in bits 8..15, code in bits 0..7; 0 = none.
std::atomic<int32_t> g_pendingControl{0};
std::atomic<MediaEndedHandler> g_endedHandler{nullptr};
// Counts starts and stops: an end report for media that was stopped or
// replaced while the report waited is dropped.
std::atomic<uint64_t> g_playGeneration{0};
std::atomic<int> g_pendingEndReports{0};

bool validSource(int source) { return source >= 0 && source < kSourceCount; }

std::string clipText(const std::string& text) {
  return text.size() > kTextLimit ? text.substr(0, kTextLimit) : text;
}

// The data pointer is no address: smemPart puts the source number itself there.
int sourceOf(void* data) { return static_cast<int>(reinterpret_cast<intptr_t>(data)); }

long long callbackAddress(void (*fn)(void*, uint8_t**, size_t)) {
  return static_cast<long long>(reinterpret_cast<intptr_t>(fn));
}

// The smem output takes callbacks and data as decimal numbers inside the option text. No compiler
// check covers that path, so the signatures of the four callbacks must stay exactly as libVLC
// calls them.
std::string smemPart(int source) {
  char text[512];
  std::snprintf(
      text, sizeof text,
      "smem{video-prerender-callback=%lld,video-postrender-callback=%lld,"
      "audio-prerender-callback=%lld,audio-postrender-callback=%lld,audio-data=%lld,"
      "video-data=%lld}",
      callbackAddress(&onVideoPrerender),
      static_cast<long long>(reinterpret_cast<intptr_t>(&onVideoPostrender)),
      callbackAddress(&onAudioPrerender),
      static_cast<long long>(reinterpret_cast<intptr_t>(&onAudioPostrender)),
      static_cast<long long>(source), static_cast<long long>(source));
  return text;
}

// Created on first use and then shared by each start until releaseMediaSources takes it. A failure
// is logged but leaves the pointer null, so the next call tries again.
libvlc_instance_t* playerInstance() {
  libvlc_instance_t* instance = g_player.instance.load();
  if (instance != nullptr) return instance;
  // Pictures and sound leave through the stream output only: no sound device.
  const char* args[] = {"--aout=adummy", "--quiet", "--no-video-title-show"};
  // The count must match the number of entries in args.
  instance = libvlc_new(3, args);
  if (instance == nullptr) writeLog("libVLC could not be initialised");
  g_player.instance.store(instance);
  return instance;
}

// Call this before playback begins, or an early end or error could be missed.
void attachEndEvents(libvlc_media_player_t* player) {
  libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
  libvlc_event_attach(events, libvlc_MediaPlayerEndReached, &onPlayerEvent, nullptr);
  libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, &onPlayerEvent, nullptr);
}

void startLocal(libvlc_instance_t* instance, const std::string& path, int source, bool loop) {
  std::error_code error;
  // A tile of a missing file may be pressed on any tablet: the interface
  // shows the failure; the PC gets a log line, not a box.
  if (!std::filesystem::is_regular_file(path, error)) {
    g_startFailed.store(1);
    writeLogOncePer("player-file-not-found", "Media Error: File not found: " + path);
    return;
  }
  libvlc_media_t* media = libvlc_media_new_path(instance, path.c_str());
  if (media == nullptr) {
    g_startFailed.store(1);
    writeLogOncePer("player-file-not-found", "Media Error: File not found: " + path);
    return;
  }
  parseMediaAndWait(media);
  libvlc_media_track_t** tracks = nullptr;
  unsigned count = libvlc_media_tracks_get(media, &tracks);
  bool haveVideo = false;
  unsigned width = 0, height = 0, sarNum = 0, sarDen = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (tracks[i]->i_type == libvlc_track_video && tracks[i]->video != nullptr) {
      haveVideo = true;
      width = tracks[i]->video->i_width;
      height = tracks[i]->video->i_height;
      sarNum = tracks[i]->video->i_sar_num;
      sarDen = tracks[i]->video->i_sar_den;
      break;
    }
  }
  if (tracks != nullptr) libvlc_media_tracks_release(tracks, count);
  if (!haveVideo) {
    g_startFailed.store(1);
    libvlc_media_release(media);
    return;
  }
  const VideoProbe probe = probeVideo(path);
  audioSyncRing().setPlayerPictureAfterSound(probe.pictureAfterSoundUs);
  if ((width == 0 || height == 0) && probe.width > 0 && probe.height > 0) {
    width = probe.width;
    height = probe.height;
    sarNum = probe.sarNum;
    sarDen = probe.sarDen;
  }
  // A picture size nobody knows: let the transcoder fill the canvas.
  OutputSize out = width > 0 && height > 0 ? playerOutputSize(width, height, sarNum, sarDen)
                                           : OutputSize{1280, 720};
  g_requestedWidth[source].store(out.width);
  std::string option = localStreamOption(serverContext().audioSampleRate.load(), out.width,
                                         out.height, source, probe.interlaced);
  libvlc_media_add_option(media, option.c_str());
  libvlc_media_add_option(media, cachingOption(true).c_str());

  g_ended.store(0);
  std::lock_guard<std::mutex> lock(g_handleMutex);
  if (loop) {
    libvlc_media_list_t* list = libvlc_media_list_new(instance);
    libvlc_media_list_add_media(list, media);
    libvlc_media_release(media);
    libvlc_media_list_player_t* listPlayer = libvlc_media_list_player_new(instance);
    libvlc_media_list_player_set_media_list(listPlayer, list);
    libvlc_media_list_release(list);
    libvlc_media_list_player_set_playback_mode(listPlayer, libvlc_playback_mode_loop);
    // The list player's own event manager never reports an end; its media
    // player does.
    libvlc_media_player_t* inner = libvlc_media_list_player_get_media_player(listPlayer);
    if (inner != nullptr) {
      attachEndEvents(inner);
      libvlc_media_player_release(inner);
    }
    g_player.listPlayer.store(listPlayer);
    libvlc_media_list_player_play_item_at_index(listPlayer, 0);
  } else {
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    if (player == nullptr) {
      g_startFailed.store(1);
      return;
    }
    attachEndEvents(player);
    g_player.mediaPlayer.store(player);
    libvlc_media_player_play(player);
  }
}

void startNetwork(libvlc_instance_t* instance, const std::string& address, int source) {
  libvlc_media_t* media = libvlc_media_new_location(instance, address.c_str());
  if (media == nullptr) {
    g_startFailed.store(1);
    writeLogOncePer("player-file-not-found", "Media Error: File not found: " + address);
    return;
  }
  audioSyncRing().setPlayerPictureAfterSound(0);
  std::string option = networkStreamOption(source);
  g_requestedWidth[source].store(1280);
  libvlc_media_add_option(media, option.c_str());
  libvlc_media_add_option(media, cachingOption(false).c_str());
  g_ended.store(0);
  std::lock_guard<std::mutex> lock(g_handleMutex);
  libvlc_media_list_t* list = libvlc_media_list_new(instance);
  libvlc_media_player_t* player = libvlc_media_player_new(instance);
  libvlc_media_list_add_media(list, media);
  libvlc_media_release(media);
  libvlc_media_list_player_t* listPlayer = libvlc_media_list_player_new(instance);
  libvlc_media_list_player_set_media_player(listPlayer, player);
  libvlc_media_list_player_set_media_list(listPlayer, list);
  libvlc_media_list_release(list);
  // Reported on the media player the list player drives, so that the end of
  // a stream lets a queued request run.
  attachEndEvents(player);
  g_player.mediaPlayer.store(player);
  g_player.listPlayer.store(listPlayer);
  libvlc_media_list_player_play(listPlayer);
}

void executeControl(int source, int code) {
  if (g_controlBusy.exchange(1) != 0) return;
  bool stop = false;
  {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    libvlc_media_player_t* player = g_player.mediaPlayer.load();
    // Controls act on a single file only. With a list player, as for network streams and loops,
    // even CONTROL_STOP does nothing here; stopPlayer called directly still ends them.
    if (g_player.listPlayer.load() == nullptr && player != nullptr) {
      libvlc_state_t state = libvlc_media_player_get_state(player);
      switch (code) {
        case CONTROL_PLAY:
          if (state == libvlc_Paused) libvlc_media_player_set_pause(player, 0);
          break;
        case CONTROL_PAUSE:
          if (state == libvlc_Playing) libvlc_media_player_set_pause(player, 1);
          break;
        case CONTROL_STOP:
          stop = true;
          break;
        case CONTROL_REWIND:
          if (state == libvlc_Playing && libvlc_media_player_is_seekable(player) > 0) {
            libvlc_time_t t = libvlc_media_player_get_time(player);
            // Jumps back 20 seconds but not below the start: from 65000 to 45000, and from 12000,
            // raised to 20000 first, to 0.
            if (t < 20000) t = 20000;
            libvlc_media_player_set_time(player, t - 20000);
          }
          break;
        case CONTROL_FAST_FORWARD:
          if (state == libvlc_Playing && libvlc_media_player_is_seekable(player) > 0)
            libvlc_media_player_set_time(player, libvlc_media_player_get_time(player) + 20000);
          break;
        default:
          break;
      }
    }
  }
  // Done after the lock is released: stopPlayer waits for stopWorker, which needs the same mutex,
  // and would otherwise wait for ever.
  if (stop) stopPlayer(source);
  g_controlBusy.store(0);
}

void stopWorker(int source, std::shared_ptr<std::atomic<uint8_t>> done) {
  libvlc_media_list_player_t* listPlayer = nullptr;
  libvlc_media_player_t* player = nullptr;
  {
    // Once the handles are exchanged for null no other thread can reach them, so the stops below,
    // which may take a while, run without the lock.
    std::lock_guard<std::mutex> lock(g_handleMutex);
    listPlayer = g_player.listPlayer.exchange(nullptr);
    player = g_player.mediaPlayer.exchange(nullptr);
  }
  // Set before stopping, so that an end event arriving during the stop is not reported.
  if (listPlayer != nullptr || player != nullptr) g_ended.store(1);
  // The list player goes first, so that it cannot start another item on a media player already
  // stopped.
  if (listPlayer != nullptr) {
    libvlc_media_list_player_stop(listPlayer);
    libvlc_media_list_player_release(listPlayer);
  }
  if (player != nullptr) {
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
  }
  // Cleared before the waiting caller wakes, so that it can stop again straight away.
  g_state[source].stopping.store(0);
  done->store(1);
  // The caller may return as soon as it sees the 1, dropping its reference; the worker's shared
  // pointer keeps the flag alive for this call.
  done->notify_all();
}

// On the end-notification thread: lets what the store still holds of the
// media reach the screen (and its sound the encoders) before the channels
// switch away or turn the sound off.
void waitForPlayout(uint64_t generation) {
  const int64_t deadline = clockMs() + kEndWaitLimitMs;
  // Playout moves only while frames are being fetched, so the deadline ends the wait when the
  // position stands still. A new start or a stop ends it within one sleep.
  while (g_playGeneration.load() == generation && clockMs() < deadline) {
    const int64_t end = sourceEndPts(SOURCE_PLAYER);
    // With an end of 10000000 the wait is over once playout reaches 10150000. An end of 0 means
    // that nothing was delivered since the reset, so there is nothing to wait for.
    if (end <= 0 || playoutPts(SOURCE_PLAYER) >= end + kEndTailUs) return;
    sleepMs(10);
  }
}

void reportEnd(uint64_t generation) {
  waitForPlayout(generation);
  // Lowered before the handler is called, so a count of 0 does not mean that the handler has
  // finished.
  g_pendingEndReports.fetch_sub(1);
  // Stopped or restarted meanwhile: the end is no longer that of what plays,
  // just as a stop before the end is never reported.
  if (g_playGeneration.load() != generation) return;
  // The handler runs on this detached thread, not on the main thread.
  MediaEndedHandler handler = g_endedHandler.load();
  if (handler != nullptr) handler(1);
}

}  // namespace

PlayerSource& playerSource() { return g_player; }

// Fits the displayed picture into 1280 x 720 without distorting it. 1920 x 800 with square pixels
// becomes 1280 x 533. 640 x 480 would become 1280 x 960, so it is scaled down to 960 x 720. A
// pixel aspect of 16:15 makes a width of 720 count as 768. A size of zero returns the default
// OutputSize.
OutputSize playerOutputSize(unsigned width, unsigned height, unsigned sarNum, unsigned sarDen) {
  double displayWidth = width;
  if (sarNum != 0 && sarDen != 0)
    displayWidth = static_cast<unsigned>(static_cast<double>(width) * sarNum / sarDen);
  OutputSize out;
  if (displayWidth <= 0 || height == 0) return out;
  out.width = 1280;
  out.height = static_cast<int>(1280.0f / static_cast<float>(displayWidth) *
                                static_cast<float>(height));
  if (out.height > 720) {
    // Needs the height before it is cut to 720, so it must stay ahead of the next line.
    out.width = static_cast<int>(720.0f / static_cast<float>(out.height) * 1280.0f);
    out.height = 720;
  }
  return out;
}

// RV24 means three bytes a pixel, which deliveredPictureSize relies on; the sound is 16-bit stereo
// at the given rate.
std::string localStreamOption(int sampleRate, int outW, int outH, int source, bool deinterlace) {
  char text[512];
  std::snprintf(text, sizeof text,
                ":sout=#transcode{vcodec=RV24,%sacodec=s16l,channels=2,samplerate=%d,"
                "canvas-aspect=16:9,canvas-width=1280,canvas-height=720,width=%d,height=%d}:",
                deinterlace ? "deinterlace," : "", sampleRate, outW, outH);
  return text + smemPart(source);
}

std::string cachingOption(bool isLocal) {
  return (isLocal ? ":file-caching=" : ":network-caching=") + std::to_string(kCachingMs);
}

// Nothing is known about a stream beforehand, so it is always deinterlaced and scaled to the full
// canvas.
std::string networkStreamOption(int source) {
  return ":sout=#transcode{vcodec=RV24,deinterlace,acodec=s16l,channels=2,samplerate=44100,"
         "canvas-aspect=16:9,canvas-width=1280,canvas-height=720,width=1280,height=720}:" +
         smemPart(source) + ",";
}

// Also replaces the audio buffers, so libVLC's audio thread must not be running. If an allocation
// fails the capacity is 0 and onAudioPrerender tries again.
void resetPlayerSourceTexts() {
  for (PlayerSourceState& state : g_state) {
    {
      std::lock_guard<std::mutex> lock(state.textMutex);
      state.mediaPath.clear();
      state.mediaKind.clear();
    }
    std::free(state.audioBuffer);
    state.audioBuffer = static_cast<uint8_t*>(std::malloc(kInitialAudioBytes));
    state.audioCapacity = state.audioBuffer ? kInitialAudioBytes : 0;
  }
}

// Only records what to play; media already playing is not touched until requestStart and the next
// tick.
void setMedia(int source, const std::string& path, const std::string& location,
              const std::string& kind) {
  if (!validSource(source)) return;
  std::lock_guard<std::mutex> lock(g_state[source].textMutex);
  g_state[source].mediaPath = clipText(path);
  g_state[source].mediaKind = clipText(kind);
  // Any location other than "Remote" counts as local.
  g_state[source].isLocal = location != "Remote";
}

namespace {

// Starts and controls run on the main thread: at once when its loop runs,
// else at the next service step of whoever drives the player.
void serviceSoon() { platform::postWhileMainLoopRuns(serviceTick); }

}  // namespace

void requestStart(int source) {
  if (!validSource(source)) return;
  // The failure of an earlier start says nothing about this one.
  g_startFailed.store(0);
  g_state[source].startRequested.store(1);
  serviceSoon();
}

int requestControl(int source, int code) {
  if (validSource(source) && code > 0 && code <= CONTROL_FAST_FORWARD) {
    g_pendingControl.store((source << 8) | code);
    serviceSoon();
  }
  return 1;
}

int pendingControl(int source) {
  const int32_t pending = g_pendingControl.load();
  return pending != 0 && (pending >> 8) == source ? pending & 0xff : 0;
}

void serviceTick() {
  for (int source = 0; source < kSourceCount; ++source) {
    // Testing and clearing in one step means that a request made during the start is kept for the
    // next tick.
    if (g_state[source].startRequested.exchange(0) == 0) continue;
    if (playerInstance() == nullptr) continue;
    // The reset comes before the start, so that the first pts of the new media, not that of the
    // old, anchors playout.
    resetSource(source);
    // A control still waiting was meant for the previous media.
    g_pendingControl.store(0);
    startMedia(mediaPathText(source), mediaIsLocal(source), source, false);
  }
  int32_t pending = g_pendingControl.exchange(0);
  if (pending != 0) executeControl((pending >> 8) & 0xff, pending & 0xff);
}

void startMedia(const std::string& path, bool isLocal, int source, bool loop) {
  if (!validSource(source)) return;
  clearSourceStarted(source);
  // Makes an end report still waiting for earlier media expire. That media must already be
  // stopped, because the start functions overwrite the stored handles.
  g_playGeneration.fetch_add(1);
  g_startFailed.store(0);
  libvlc_instance_t* instance = playerInstance();
  if (instance == nullptr) {
    g_startFailed.store(1);
    return;
  }
  if (isLocal)
    startLocal(instance, path, source, loop);
  else
    startNetwork(instance, path, source);
}

void stopPlayer(int source) {
  if (!validSource(source)) return;
  // A second caller returns at once, without waiting for the stop already under way.
  if (g_state[source].stopping.exchange(1) != 0) return;
  clearSourceStarted(source);
  g_playGeneration.fetch_add(1);
  auto done = std::make_shared<std::atomic<uint8_t>>(0);
  try {
    std::thread(stopWorker, source, done).detach();
  } catch (const std::system_error&) {
    // Without this, later calls would take the stop as still running and return at once.
    g_state[source].stopping.store(0);
    platform::messageBox("Morvext Player stop signal thread Failure", "");
    return;
  }
  // Blocks until the worker has released the handles, and returns immediately if it already has.
  // The caller must not hold g_handleMutex, nor be a libVLC thread that the stop itself waits for.
  done->wait(0);
}

std::string stateText(int source) {
  // The order follows libvlc_state_t, whose value is the index.
  static const char* const kNames[] = {"NothingSpecial", "Opening", "Buffering", "Playing",
                                       "Paused",         "Stopped", "Ended",     "Error"};
  (void)source;
  std::lock_guard<std::mutex> lock(g_handleMutex);
  libvlc_media_player_t* player = g_player.mediaPlayer.load();
  if (player == nullptr) return "Stopped";
  int state = static_cast<int>(libvlc_media_player_get_state(player));
  return state >= 0 && state <= 7 ? kNames[state] : "Stopped";
}

std::string mediaKindText(int source) {
  if (!validSource(source)) return "None";
  std::lock_guard<std::mutex> lock(g_state[source].textMutex);
  return g_state[source].mediaKind.empty() ? "None" : g_state[source].mediaKind;
}

std::string mediaPathText(int source) {
  if (!validSource(source)) return "";
  std::lock_guard<std::mutex> lock(g_state[source].textMutex);
  return g_state[source].mediaPath;
}

bool mediaIsLocal(int source) {
  if (!validSource(source)) return true;
  std::lock_guard<std::mutex> lock(g_state[source].textMutex);
  return g_state[source].isLocal;
}

bool playerEnded() { return g_ended.load() != 0; }

PlayerProgress playerProgress() {
  PlayerProgress progress;
  progress.startPending = g_state[SOURCE_PLAYER].startRequested.load() != 0;
  progress.startFailed = g_startFailed.load() != 0;
  std::lock_guard<std::mutex> lock(g_handleMutex);
  libvlc_media_player_t* player = g_player.mediaPlayer.load();
  if (player == nullptr) return progress;
  // libVLC answers -1 when it knows no time or length; callers get 0 instead.
  progress.timeMs = std::max<int64_t>(0, libvlc_media_player_get_time(player));
  progress.lengthMs = std::max<int64_t>(0, libvlc_media_player_get_length(player));
  return progress;
}

void setMediaEndedHandler(MediaEndedHandler handler) { g_endedHandler.store(handler); }

int pendingEndReports() { return g_pendingEndReports.load(); }

std::vector<std::string> thumbnailArguments(const std::string& mediaPath,
                                            const std::string& thumbPath) {
  return {"@", mediaPath, thumbPath};
}

bool makeThumbnail(const std::string& mediaPath, const std::string& thumbPath) {
  std::string folder = platform::programFolderPath();
  std::optional<int> code = platform::runProgramAndWait(
      folder + "morvextThumb", thumbnailArguments(mediaPath, thumbPath), folder);
  // A program that could not be run gives no value and counts as failure, as does exit code 0.
  return code.has_value() && *code != 0;
}

// The slot stays writer-locked from here until onVideoPostrender commits it; libVLC fills the
// buffer in between.
void onVideoPrerender(void* data, uint8_t** buffer, size_t size) {
  *buffer = acquireWriteSlot(sourceOf(data), static_cast<uint32_t>(size));
}

PictureSize deliveredPictureSize(int reportedWidth, int reportedHeight, int requestedWidth,
                                 size_t size) {
  // libVLC reports the allocated (aligned) picture size but delivers only
  // the visible pixels, packed: size = visible width x visible rows x 3.
  // The visible width is the one asked for, or that made even.
  const int candidates[] = {requestedWidth, requestedWidth & ~1, (requestedWidth + 1) & ~1,
                            reportedWidth};
  // For example, asked for 405, reported 416 x 720, size 872640: a row of 1215 bytes leaves a
  // remainder, while 404 gives rows of 1212 bytes and exactly 720 of them, so the result is 404 x
  // 720.
  for (int width : candidates) {
    if (width <= 0 || width > reportedWidth) continue;
    const size_t row = static_cast<size_t>(width) * 3;
    if (size % row != 0) continue;
    const size_t rows = size / row;
    // A width that divides evenly but needs more rows than reported is too narrow and is passed
    // over.
    if (rows == 0 || rows > static_cast<size_t>(reportedHeight)) continue;
    return {width, static_cast<int>(rows)};
  }
  if (reportedWidth <= 0) return {};
  // No width fits: keep the reported one and only as many full rows as the size holds, so that
  // readers do not run past the delivered bytes.
  size_t rows = size / (static_cast<size_t>(reportedWidth) * 3);
  if (rows > static_cast<size_t>(reportedHeight)) rows = static_cast<size_t>(reportedHeight);
  return {reportedWidth, static_cast<int>(rows)};
}

void onVideoPostrender(void* data, uint8_t* buffer, int width, int height, int pitch,
                       size_t size, int64_t pts) {
  (void)buffer;
  (void)pitch;
  const int source = sourceOf(data);
  const int requested = validSource(source) ? g_requestedWidth[source].load() : width;
  PictureSize picture = deliveredPictureSize(width, height, requested, size);
  // The buffer is not passed on, because the commit finds its slot through the source's writeSlot.
  commitVideoFrame(source, pts, picture.width, picture.height);
}

void onAudioPrerender(void* data, uint8_t** buffer, size_t size) {
  int source = sourceOf(data);
  if (!validSource(source)) {
    *buffer = nullptr;
    return;
  }
  PlayerSourceState& state = g_state[source];
  // Each source reuses one buffer, so a block is overwritten by the next one. Old content is not
  // needed, hence free and malloc instead of realloc.
  if (size > state.audioCapacity || state.audioBuffer == nullptr) {
    std::free(state.audioBuffer);
    state.audioBuffer = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    state.audioCapacity = state.audioBuffer ? static_cast<uint32_t>(size) : 0;
  }
  *buffer = state.audioBuffer;
}

void onAudioPostrender(void* data, uint8_t* buffer, unsigned channels, unsigned rate,
                       unsigned samples, unsigned bits, size_t size, int64_t pts) {
  (void)channels;
  (void)bits;
  audioSyncRing().pushAudio(CHANNEL_PLAYER, buffer, static_cast<int32_t>(size), pts);
  // Sound may arrive before the first picture; both then share the time line that starts at this
  // pts.
  latchFirstPts(sourceOf(data), pts);
  // The end of the block is its pts plus its length: 1024 samples at 44100 add 23219 microseconds.
  // A rate of 0 would divide by zero.
  if (rate > 0)
    extendSourceEnd(sourceOf(data), pts + static_cast<int64_t>(samples) * 1000000 / rate);
}

void onPlayerEvent(const libvlc_event_t* event, void* data) {
  (void)data;
  // An error marks the media as ended but does not call the end handler.
  if (event->type == libvlc_MediaPlayerEncounteredError) {
    g_ended.store(1);
    return;
  }
  if (event->type != libvlc_MediaPlayerEndReached) return;
  // Reported once per media; a stop sets the flag first and is never
  // reported as an end.
  if (g_ended.exchange(1) != 0) return;
  // Counted before the thread exists, so that pendingEndReports shows no gap between the event and
  // the wait.
  g_pendingEndReports.fetch_add(1);
  try {
    // A separate thread, because the wait would hold up libVLC's event thread and a handler that
    // stops the player from there would deadlock. The generation is read now, so that later starts
    // and stops are noticed.
    std::thread(reportEnd, g_playGeneration.load()).detach();
  } catch (const std::system_error&) {
    g_pendingEndReports.fetch_sub(1);
    platform::messageBox("Morvext Player end signal thread Failure", "");
  }
}
