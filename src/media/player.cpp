#include "media/player.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "core/server_context.h"
#include "media/audio_sync_ring.h"
#include "media/canvas.h"
#include "media/cover_art.h"
#include "media/frame_store.h"
#include "media/sound_only_pictures.h"
#include "media/resume_positions.h"
#include "media/video_probe.h"
#include "media/vlc_instance.h"
#include "media/vlc_util.h"
#include "platform/clock.h"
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
constexpr int64_t kEndWaitLimitMs = kSlotsPerSource * kFramePeriodUs / 1000 + 500;
// Playout moves on with the frame clock, which tells nobody: the end report
// looks at it this often.
constexpr auto kPlayoutCheck = std::chrono::milliseconds(10);

std::string clipText(const std::string& text) {
  return text.size() > kTextLimit ? text.substr(0, kTextLimit) : text;
}

Player* playerOf(void* data) { return static_cast<Player*>(data); }

long long address(const void* p) { return static_cast<long long>(reinterpret_cast<intptr_t>(p)); }

std::string smemPart(intptr_t data) {
  char text[512];
  std::snprintf(text, sizeof text,
                "smem{video-prerender-callback=%lld,video-postrender-callback=%lld,"
                "audio-prerender-callback=%lld,audio-postrender-callback=%lld,audio-data=%lld,"
                "video-data=%lld}",
                address(reinterpret_cast<const void*>(&Player::onVideoPrerender)),
                address(reinterpret_cast<const void*>(&Player::onVideoPostrender)),
                address(reinterpret_cast<const void*>(&Player::onAudioPrerender)),
                address(reinterpret_cast<const void*>(&Player::onAudioPostrender)),
                static_cast<long long>(data), static_cast<long long>(data));
  return text;
}

}  // namespace

OutputSize playerOutputSize(unsigned width, unsigned height, unsigned sarNum, unsigned sarDen) {
  double displayWidth = width;
  if (sarNum != 0 && sarDen != 0)
    displayWidth = static_cast<unsigned>(static_cast<double>(width) * sarNum / sarDen);
  OutputSize out;
  if (displayWidth <= 0 || height == 0) return out;
  out.width = 1280;
  out.height =
      static_cast<int>(1280.0f / static_cast<float>(displayWidth) * static_cast<float>(height));
  if (out.height > 720) {
    out.width = static_cast<int>(720.0f / static_cast<float>(out.height) * 1280.0f);
    out.height = 720;
  }
  return out;
}

std::string localStreamOption(int sampleRate, int outW, int outH, intptr_t data, bool deinterlace) {
  char text[512];
  std::snprintf(text, sizeof text,
                ":sout=#transcode{vcodec=I420,%sacodec=s16l,channels=2,samplerate=%d,"
                "canvas-aspect=16:9,canvas-width=1280,canvas-height=720,width=%d,height=%d}:",
                deinterlace ? "deinterlace," : "", sampleRate, outW, outH);
  return text + smemPart(data);
}

std::string cachingOption(bool isLocal) {
  return (isLocal ? ":file-caching=" : ":network-caching=") + std::to_string(kCachingMs);
}

std::string networkStreamOption(intptr_t data) {
  return ":sout=#transcode{vcodec=I420,deinterlace,acodec=s16l,channels=2,samplerate=44100,"
         "canvas-aspect=16:9,canvas-width=1280,canvas-height=720,width=1280,height=720}:" +
         smemPart(data) + ",";
}

Player::Player(VlcInstance& vlc, FrameStore& frames, int source, int output)
    : vlc_(vlc),
      frames_(frames),
      source_(source),
      output_(output),
      sound_(std::make_unique<AudioSyncRing>()) {
  frames_.bindSound(source_, sound_.get());
  audioBuffer_.resize(kInitialAudioBytes);
  endThread_ = std::thread([this] { runEndReports(); });
}

Player::~Player() {
  stop();
  {
    std::lock_guard lock(endMutex_);
    closing_ = true;
  }
  endWake_.notify_all();
  endThread_.join();
  frames_.bindSound(source_, nullptr);
}

void Player::setMedia(const std::string& path, const std::string& location,
                      const std::string& kind) {
  std::lock_guard lock(textMutex_);
  mediaPath_ = clipText(path);
  mediaKind_ = clipText(kind);
  isLocal_ = location != "Remote";
}

// Starts and controls run on the main thread: at once when its loop runs,
// else at the next service step of whoever drives the player. The main loop
// runs what was posted before it returns, and the player outlives it.
void Player::serviceSoon() {
  platform::postWhileMainLoopRuns([this] { serviceTick(); });
}

void Player::requestStart() {
  // The failure of an earlier start says nothing about this one.
  startFailed_.store(0);
  startRequested_.store(1);
  serviceSoon();
}

int Player::requestControl(int code) {
  if (code > 0 && code <= CONTROL_FAST_FORWARD) {
    pendingControl_.store(code);
    serviceSoon();
  }
  return 1;
}

int Player::pendingControl() const { return pendingControl_.load(); }

void Player::serviceTick() {
  if (startRequested_.exchange(0) != 0 && vlc_.get() != nullptr) {
    frames_.resetSource(source_);
    pendingControl_.store(0);
    startMedia(mediaPathText(), mediaIsLocal(), false);
  }
  const int pending = pendingControl_.exchange(0);
  if (pending != 0) executeControl(pending);
  serviceChoices();
}

void Player::startFailedWith(const std::string& failure, const std::string& logKey,
                             const std::string& text) {
  startFailed_.store(1);
  {
    std::lock_guard lock(textMutex_);
    failure_ = failure;
  }
  // A tile of a missing file may be pressed on any tablet: the interface
  // shows the failure; the PC gets a log line, once per 10 s, not a box.
  if (!logKey.empty()) writeLogOncePer(logKey, text);
}

void Player::startMedia(const std::string& path, bool isLocal, bool loop) {
  frames_.clearSourceStarted(source_);
  playGeneration_.fetch_add(1);
  startFailed_.store(0);
  {
    std::lock_guard lock(textMutex_);
    failure_.clear();
  }
  endAddressReader();
  setSoundOnlyPictures(nullptr);
  videoTrackSeen_.store(0);
  decideAtFirstSound_.store(isLocal ? 0 : 1);
  libvlc_instance_t* instance = vlc_.get();
  if (instance == nullptr) {
    startFailed_.store(1);
    return;
  }
  if (isLocal)
    startLocal(instance, path, loop);
  else
    startNetwork(instance, path);
}

void Player::attachEndEvents(libvlc_media_player_t* player) {
  libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
  libvlc_event_attach(events, libvlc_MediaPlayerEndReached, &Player::onPlayerEvent, this);
  libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, &Player::onPlayerEvent, this);
  libvlc_event_attach(events, libvlc_MediaPlayerPlaying, &Player::onPlayerEvent, this);
}

void Player::startLocal(libvlc_instance_t* instance, const std::string& path, bool loop) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    startFailedWith("no-such-file", "player-file-not-found", "Media Error: File not found: " + path);
    return;
  }
  libvlc_media_t* media = libvlc_media_new_path(instance, path.c_str());
  if (media == nullptr) {
    startFailedWith("no-such-file", "player-file-not-found", "Media Error: File not found: " + path);
    return;
  }
  parseMediaAndWait(media);
  libvlc_media_track_t** tracks = nullptr;
  unsigned count = libvlc_media_tracks_get(media, &tracks);
  bool haveVideo = false;
  bool haveSound = false;
  for (unsigned i = 0; i < count; ++i)
    if (tracks[i]->i_type == libvlc_track_audio) haveSound = true;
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
    // Sound alone plays with a picture of it: the cover art, else a card.
    const MediaContents contents = readMediaContents(path);
    if (!haveSound && !contents.hasSound) {
      startFailedWith("no-sound-or-picture", "player-no-sound-or-picture",
                      "Media Error: The file has neither sound nor picture: " + path);
      libvlc_media_release(media);
      return;
    }
    setSoundOnlyPictures(std::make_shared<SoundOnlyPictures>(contents, titleFromPath(path),
                                                             tileTitleOfPath(path)));
  }
  const VideoProbe probe = haveVideo ? probeVideo(path) : VideoProbe{};
  sound_->setPlayerPictureAfterSound(probe.pictureAfterSoundUs);
  if ((width == 0 || height == 0) && probe.width > 0 && probe.height > 0) {
    width = probe.width;
    height = probe.height;
    sarNum = probe.sarNum;
    sarDen = probe.sarDen;
  }
  // A picture size nobody knows: let the transcoder fill the canvas.
  OutputSize out = width > 0 && height > 0 ? playerOutputSize(width, height, sarNum, sarDen)
                                           : OutputSize{1280, 720};
  requestedWidth_.store(out.width);
  std::string option =
      localStreamOption(serverContext().audioSampleRate.load(), out.width, out.height,
                        reinterpret_cast<intptr_t>(this), probe.interlaced);
  addStartOptions(media, option, true);
  libvlc_media_add_option(media, cachingOption(true).c_str());

  ended_.store(0);
  std::lock_guard lock(handleMutex_);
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
    listPlayer_ = listPlayer;
    libvlc_media_list_player_play_item_at_index(listPlayer, 0);
  } else {
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    if (player == nullptr) {
      startFailed_.store(1);
      return;
    }
    attachEndEvents(player);
    mediaPlayer_ = player;
    libvlc_media_player_play(player);
  }
}

void Player::startNetwork(libvlc_instance_t* instance, const std::string& address) {
  libvlc_media_t* media = libvlc_media_new_location(instance, address.c_str());
  if (media == nullptr) {
    startFailedWith("no-such-file", "player-file-not-found", "Media Error: File not found: " + address);
    return;
  }
  sound_->setPlayerPictureAfterSound(0);
  std::string option = networkStreamOption(reinterpret_cast<intptr_t>(this));
  requestedWidth_.store(1280);
  addStartOptions(media, option, false);
  libvlc_media_add_option(media, cachingOption(false).c_str());
  ended_.store(0);
  std::lock_guard lock(handleMutex_);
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
  libvlc_event_attach(libvlc_media_player_event_manager(player), libvlc_MediaPlayerESAdded,
                      &Player::onPlayerEvent, this);
  mediaPlayer_ = player;
  listPlayer_ = listPlayer;
  libvlc_media_list_player_play(listPlayer);
}

void Player::executeControl(int code) {
  // A control that comes while one runs is dropped, as a second press of a
  // button while the first still works.
  std::unique_lock control(controlMutex_, std::try_to_lock);
  if (!control.owns_lock()) return;
  bool stopNow = false;
  {
    std::lock_guard lock(handleMutex_);
    libvlc_media_player_t* player = mediaPlayer_;
    // A network media's list player drives mediaPlayer_, which takes the
    // controls itself; a looping file's list player keeps its own.
    if (player != nullptr) {
      libvlc_state_t state = libvlc_media_player_get_state(player);
      switch (code) {
        // The screen stands with the command, not half a second later when the
        // pictures waiting for their time have run out; they play on resume.
        case CONTROL_PLAY:
          if (state == libvlc_Paused) {
            frames_.resumePlayout(source_);
            libvlc_media_player_set_pause(player, 0);
          }
          break;
        case CONTROL_PAUSE:
          if (state == libvlc_Playing && libvlc_media_player_can_pause(player) > 0) {
            libvlc_media_player_set_pause(player, 1);
            frames_.holdPlayout(source_);
          }
          break;
        case CONTROL_STOP: stopNow = true; break;
        case CONTROL_REWIND:
          if (state == libvlc_Playing && libvlc_media_player_is_seekable(player) > 0) {
            libvlc_time_t t = libvlc_media_player_get_time(player);
            if (t < 20000) t = 20000;
            libvlc_media_player_set_time(player, t - 20000);
          }
          break;
        case CONTROL_FAST_FORWARD:
          if (state == libvlc_Playing && libvlc_media_player_is_seekable(player) > 0)
            libvlc_media_player_set_time(player, libvlc_media_player_get_time(player) + 20000);
          break;
        default: break;
      }
    }
  }
  if (stopNow) stop();
}

void Player::readAddressLook(const std::string& address) {
  std::lock_guard reader(readerMutex_);
  if (addressReader_.joinable()) return;
  cancelAddressReader_.store(false);
  addressReader_ = std::thread([this, address] {
    const MediaContents contents = readMediaContents(address, 10000, &cancelAddressReader_);
    if (!contents.opened || cancelAddressReader_.load()) return;
    // Made outside the lock the sound thread takes: fitting a cover takes
    // a while.
    const SoundOnlyPictures look(contents, titleFromPath(address), tileTitleOfPath(address));
    std::lock_guard lock(soundOnlyMutex_);
    if (soundOnly_ && !cancelAddressReader_.load()) soundOnly_->showAsOther(look);
  });
}

void Player::endAddressReader() {
  std::lock_guard reader(readerMutex_);
  cancelAddressReader_.store(true);
  if (addressReader_.joinable()) addressReader_.join();
}

void Player::setSoundOnlyPictures(std::shared_ptr<SoundOnlyPictures> pictures) {
  std::lock_guard lock(soundOnlyMutex_);
  soundOnlyActive_.store(pictures ? 1 : 0);
  soundOnly_ = std::move(pictures);
}

void Player::stop() {
  std::lock_guard stopping(stopMutex_);
  notePosition();
  frames_.clearSourceStarted(source_);
  playGeneration_.fetch_add(1);
  endWake_.notify_all();
  libvlc_media_list_player_t* listPlayer = nullptr;
  libvlc_media_player_t* player = nullptr;
  {
    std::lock_guard lock(handleMutex_);
    listPlayer = std::exchange(listPlayer_, nullptr);
    player = std::exchange(mediaPlayer_, nullptr);
  }
  if (listPlayer != nullptr || player != nullptr) ended_.store(1);
  // Outside the handle lock: libVLC's own threads, which the stop joins, may
  // ask for the player's state meanwhile.
  if (listPlayer != nullptr) {
    libvlc_media_list_player_stop(listPlayer);
    libvlc_media_list_player_release(listPlayer);
  }
  if (player != nullptr) {
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
  }
  endAddressReader();
  setSoundOnlyPictures(nullptr);
  sound_->setVolume(1.0f);
  if (positions_ != nullptr) positions_->save(wallClockMs() / 1000);
}

std::string Player::stateText() const {
  static const char* const kNames[] = {"NothingSpecial", "Opening", "Buffering", "Playing",
                                       "Paused",         "Stopped", "Ended",     "Error"};
  std::lock_guard lock(handleMutex_);
  if (mediaPlayer_ == nullptr) return "Stopped";
  int state = static_cast<int>(libvlc_media_player_get_state(mediaPlayer_));
  return state >= 0 && state <= 7 ? kNames[state] : "Stopped";
}

std::string Player::mediaKindText() const {
  std::lock_guard lock(textMutex_);
  return mediaKind_.empty() ? "None" : mediaKind_;
}

std::string Player::mediaPathText() const {
  std::lock_guard lock(textMutex_);
  return mediaPath_;
}

bool Player::mediaIsLocal() const {
  std::lock_guard lock(textMutex_);
  return isLocal_;
}

bool Player::ended() const { return ended_.load() != 0; }

PlayerProgress Player::progress() const {
  PlayerProgress progress;
  progress.startPending = startRequested_.load() != 0;
  progress.startFailed = startFailed_.load() != 0;
  if (progress.startFailed) {
    std::lock_guard lock(textMutex_);
    progress.failure = failure_;
  }
  std::lock_guard lock(handleMutex_);
  if (mediaPlayer_ == nullptr) return progress;
  progress.timeMs = std::max<int64_t>(0, libvlc_media_player_get_time(mediaPlayer_));
  progress.lengthMs = std::max<int64_t>(0, libvlc_media_player_get_length(mediaPlayer_));
  progress.seekable = libvlc_media_player_is_seekable(mediaPlayer_) > 0;
  progress.canPause = libvlc_media_player_can_pause(mediaPlayer_) > 0;
  progress.resumedFromMs = resumedFromMs_.load();
  progress.volumePercent = volumePercent_.load();
  return progress;
}

libvlc_media_player_t* Player::mediaPlayerHandle() const {
  std::lock_guard lock(handleMutex_);
  return mediaPlayer_;
}

void Player::setEndedHandler(std::function<void()> handler) {
  std::lock_guard lock(endMutex_);
  endedHandler_ = std::move(handler);
}

int Player::pendingEndReports() const {
  std::lock_guard lock(endMutex_);
  return static_cast<int>(endReports_.size());
}

// Lets what the store still holds of the media reach the screen (and its
// sound the encoders) before the channels switch away or turn the sound off.
// False when the player was stopped, restarted or is closing meanwhile.
bool Player::waitForPlayout(uint64_t generation, std::unique_lock<std::mutex>& lock) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitLimitMs);
  auto superseded = [&] { return closing_ || playGeneration_.load() != generation; };
  while (!superseded() && std::chrono::steady_clock::now() < deadline) {
    const int64_t end = frames_.sourceEndPts(source_);
    if (end <= 0 || frames_.playoutPts(source_) >= end + kEndTailUs) break;
    endWake_.wait_for(lock, kPlayoutCheck, superseded);
  }
  return !superseded();
}

void Player::runEndReports() {
  std::unique_lock lock(endMutex_);
  for (;;) {
    endWake_.wait(lock, [this] { return closing_ || !endReports_.empty(); });
    if (closing_) return;
    const uint64_t generation = endReports_.front();
    const bool current = waitForPlayout(generation, lock);
    endReports_.pop_front();
    if (closing_) return;
    // Stopped or restarted meanwhile: the end is no longer that of what
    // plays, just as a stop before the end is never reported.
    if (!current || !endedHandler_) continue;
    std::function<void()> handler = endedHandler_;
    lock.unlock();
    handler();
    lock.lock();
  }
}

std::vector<std::string> thumbnailArguments(const std::string& mediaPath,
                                            const std::string& thumbPath) {
  return {"@", mediaPath, thumbPath};
}

bool makeThumbnail(const std::string& mediaPath, const std::string& thumbPath) {
  std::string folder = platform::programFolderPath();
  std::optional<int> code = platform::runProgramAndWait(
      folder + "morvextThumb", thumbnailArguments(mediaPath, thumbPath), folder);
  return code.has_value() && *code != 0;
}

void Player::onVideoPrerender(void* data, uint8_t** buffer, size_t size) {
  Player& player = *playerOf(data);
  *buffer = player.frames_.acquireWriteSlot(player.source_, static_cast<uint32_t>(size));
}

PictureSize deliveredPictureSize(int reportedWidth, int reportedHeight, int requestedWidth,
                                 size_t size) {
  // libVLC reports the allocated (aligned) picture size but delivers only
  // the visible pixels, packed I420: size = i420Bytes(visible width, visible
  // rows). The visible width is the one asked for, or that made even.
  const int candidates[] = {requestedWidth, requestedWidth & ~1, (requestedWidth + 1) & ~1,
                            reportedWidth};
  for (int width : candidates) {
    if (width <= 0 || width > reportedWidth) continue;
    // Rows of about 1.5 bytes a pixel: the exact count is within two of it.
    const int estimate = static_cast<int>(size / (static_cast<size_t>(width) * 3 / 2));
    for (int rows = std::max(1, estimate - 2); rows <= estimate + 2 && rows <= reportedHeight;
         ++rows) {
      if (i420Bytes(width, rows) == size) return {width, rows};
    }
  }
  if (reportedWidth <= 0) return {};
  int rows = reportedHeight;
  while (rows > 0 && i420Bytes(reportedWidth, rows) > size) --rows;
  return {reportedWidth, rows};
}

void Player::onVideoPostrender(void* data, uint8_t* buffer, int width, int height, int pitch,
                               size_t size, int64_t pts) {
  (void)buffer;
  (void)pitch;
  Player& player = *playerOf(data);
  // An address whose video track came after its first sound: its own
  // pictures take over from the card.
  if (player.soundOnlyActive_.load() != 0 && player.decideAtFirstSound_.load() == 0 &&
      !player.mediaIsLocal())
    player.setSoundOnlyPictures(nullptr);
  PictureSize picture = deliveredPictureSize(width, height, player.requestedWidth_.load(), size);
  player.frames_.commitVideoFrame(player.source_, pts, picture.width, picture.height);
}

void Player::onAudioPrerender(void* data, uint8_t** buffer, size_t size) {
  Player& player = *playerOf(data);
  if (size > player.audioBuffer_.size()) {
    try {
      player.audioBuffer_.resize(size);
    } catch (const std::bad_alloc&) {
      *buffer = nullptr;
      return;
    }
  }
  *buffer = player.audioBuffer_.data();
}

void Player::onAudioPostrender(void* data, uint8_t* buffer, unsigned channels, unsigned rate,
                               unsigned samples, unsigned bits, size_t size, int64_t pts) {
  (void)channels;
  (void)bits;
  Player& player = *playerOf(data);
  if (buffer == nullptr) return;
  if (player.decideAtFirstSound_.exchange(0) != 0 && player.videoTrackSeen_.load() == 0) {
    const std::string address = player.mediaPathText();
    player.setSoundOnlyPictures(std::make_shared<SoundOnlyPictures>(
        MediaContents{}, titleFromPath(address), tileTitleOfPath(address)));
    // The card from the start; the tags and the cover once read.
    player.readAddressLook(address);
  }
  if (rate > 0 && player.soundOnlyActive_.load() != 0) {
    // The pictures first: the sound ring starts with the first picture.
    std::lock_guard lock(player.soundOnlyMutex_);
    if (player.soundOnly_)
      player.soundOnly_->coverSound(player.frames_, player.source_, pts,
                                    pts + static_cast<int64_t>(samples) * 1000000 / rate);
  }
  player.sound_->pushAudio(CHANNEL_PLAYER, buffer, static_cast<int32_t>(size), pts);
  player.frames_.latchFirstPts(player.source_, pts);
  if (rate > 0)
    player.frames_.extendSourceEnd(player.source_,
                                   pts + static_cast<int64_t>(samples) * 1000000 / rate);
}

void Player::onPlayerEvent(const libvlc_event_t* event, void* data) {
  Player& player = *playerOf(data);
  if (event->type == libvlc_MediaPlayerESAdded) {
    if (event->u.media_player_es_changed.i_type == libvlc_track_video)
      player.videoTrackSeen_.store(1);
    return;
  }
  if (event->type == libvlc_MediaPlayerPlaying) {
    player.onPlaying();
    return;
  }
  if (event->type == libvlc_MediaPlayerEncounteredError) {
    player.ended_.store(1);
    return;
  }
  if (event->type != libvlc_MediaPlayerEndReached) return;
  // Reported once per media; a stop sets the flag first and is never
  // reported as an end.
  if (player.ended_.exchange(1) != 0) return;
  player.forgetPositionAtEnd();
  {
    std::lock_guard lock(player.endMutex_);
    player.endReports_.push_back(player.playGeneration_.load());
  }
  player.endWake_.notify_all();
}
