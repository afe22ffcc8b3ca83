// The player's seeks, resume positions, track choice and volume.
#include <vlc/vlc.h>

#include <algorithm>
#include <utility>
#include <string>

#include "media/audio_sync_ring.h"
#include "media/frame_store.h"
#include "media/player.h"
#include "media/resume_positions.h"
#include "media/vlc_instance.h"
#include "platform/clock.h"

namespace {

// Not a pair of indices a choice can name (-1, -1 is the defaults).
constexpr int64_t kNoTrackRequest = INT64_MIN;
// Media of this kind is left out by remembersMedia, so its position, volume and tracks are neither
// stored nor looked up.
constexpr const char* kIntroKind = "Header";

int64_t nowSeconds() { return wallClockMs() / 1000; }

// The casts through uint32_t keep a subtitle index of -1 from spreading its sign bits over the
// audio half: (1, -1) packs to 0x00000001ffffffff. The pair (-1, -1) packs to -1, which stays
// distinct from kNoTrackRequest.
int64_t packTracks(int audioIndex, int subtitleIndex) {
  return (static_cast<int64_t>(static_cast<uint32_t>(audioIndex)) << 32) |
         static_cast<uint32_t>(subtitleIndex);
}
int unpackAudio(int64_t packed) { return static_cast<int32_t>(static_cast<uint64_t>(packed) >> 32); }
int unpackSubtitle(int64_t packed) { return static_cast<int32_t>(packed & 0xffffffff); }

std::string textOf(const char* text) { return text != nullptr ? text : ""; }

// The sound tracks and subtitle tracks of MEDIA as far as libVLC knows them.
void collectTracks(libvlc_media_t* media, TrackChoice& choice) {
  // Appends to the lists and clears nothing, so callers pass empty ones. libVLC knows the tracks
  // only once the media was parsed or has played.
  libvlc_media_track_t** tracks = nullptr;
  const unsigned count = libvlc_media_tracks_get(media, &tracks);
  for (unsigned i = 0; i < count; ++i) {
    const libvlc_media_track_t& track = *tracks[i];
    if (track.i_type == libvlc_track_audio) {
      // Numbered from 1 among the sound tracks alone: a sound track after one video and one other
      // sound track gets 2.
      const int number = static_cast<int>(choice.audio.size()) + 1;
      choice.audio.push_back(
          {track.i_id, "",
           trackName(textOf(track.psz_language), textOf(track.psz_description), number)});
    } else if (track.i_type == libvlc_track_text) {
      const int number = static_cast<int>(choice.subtitles.size()) + 1;
      choice.subtitles.push_back(
          {track.i_id, "",
           trackName(textOf(track.psz_language), textOf(track.psz_description), number)});
    }
  }
  if (tracks != nullptr) libvlc_media_tracks_release(tracks, count);
}

// The stream option with the subtitles drawn into the transcoded picture.
std::string withSubtitlesDrawn(const std::string& option) {
  // The word goes right behind the brace: "#transcode{vcodec=..." becomes
  // "#transcode{soverlay,vcodec=...". An option without the marker comes back unchanged.
  const std::string marker = "#transcode{";
  const size_t at = option.find(marker);
  if (at == std::string::npos) return option;
  std::string drawn = option;
  drawn.insert(at + marker.size(), "soverlay,");
  return drawn;
}

}  // namespace

// A plain pointer without a lock, so it has to be set before other threads use the player.
void Player::setPositions(ResumePositions* positions) { positions_ = positions; }

bool Player::remembersMedia() const {
  return positions_ != nullptr && mediaKindText() != kIntroKind && !mediaPathText().empty();
}

void Player::addStartOptions(libvlc_media_t* media, const std::string& streamOption,
                             bool isLocal) {
  std::lock_guard lock(choiceMutex_);
  int64_t startMs = 0;
  // Set only by restartWithTracks. This branch keeps the lists, choice, volume and resume mark as
  // they are, and taking the value out makes the next start count as a new media again. startMs
  // stays 0 here.
  if (restartAtMs_ >= 0) {
    // Wound to once it plays: a start time beside a subtitle file ends an
    // MPEG-TS film at once.
    seekOnPlayingMs_.store(std::exchange(restartAtMs_, -1));
  } else {
    // Drops the target of a restart that never came to play, which would otherwise wind this
    // media.
    seekOnPlayingMs_.store(-1);
    // A new media: its own lists, its default tracks, where it stopped.
    choice_ = TrackChoice{};
    if (isLocal) {
      collectTracks(media, choice_);
      // Files follow the tracks inside the media, so with two of those the first file has index 2.
      // Remembered indices rely on this order.
      for (MediaTrack& file : subtitleFilesBeside(mediaPathText()))
        choice_.subtitles.push_back(std::move(file));
    }
    resumedFromMs_.store(0);
    volumePercent_.store(kMaxVolumePercent);
    if (remembersMedia()) {
      if (auto remembered = positions_->find(mediaPathText(), nowSeconds())) {
        startMs = remembered->positionMs;
        resumedFromMs_.store(startMs);
        volumePercent_.store(remembered->volumePercent);
        // The tracks chosen last time, where the film still has them.
        if (remembered->audioTrack < static_cast<int>(choice_.audio.size()))
          choice_.audioIndex = remembered->audioTrack;
        // An index of -1 passes the check too. For an address both lists are still empty here, so
        // a remembered index of 0 or more is dropped.
        if (remembered->subtitleTrack < static_cast<int>(choice_.subtitles.size()))
          choice_.subtitleIndex = remembered->subtitleTrack;
      }
    }
  }
  sound_->setVolume(static_cast<float>(volumePercent_.load()) / kMaxVolumePercent);
  const std::string stream = drawsSubtitles(choice_) ? withSubtitlesDrawn(streamOption) : streamOption;
  libvlc_media_add_option(media, stream.c_str());
  for (const std::string& option : trackOptions(choice_, startMs))
    libvlc_media_add_option(media, option.c_str());
}

// Only leaves a request, since libVLC should not be called back from its own event thread. The
// exchange lets just the first start of play after a restart wind; resuming from a pause finds -1.
void Player::onPlaying() {
  const int64_t at = seekOnPlayingMs_.exchange(-1);
  if (at > 0) requestSeek(at);
}

void Player::requestSeek(int64_t positionMs) {
  // Clamped because negative values mean that no seek waits. A newer request replaces one not yet
  // served.
  pendingSeekMs_.store(std::max<int64_t>(0, positionMs));
  serviceSoon();
}

void Player::requestStartOver() {
  pendingStartOver_.store(1);
  serviceSoon();
}

void Player::requestTracks(int audioIndex, int subtitleIndex) {
  // Both indices travel in one atomic value, so the service step can't see half a choice. Their
  // range is checked in restartWithTracks.
  pendingTracks_.store(packTracks(audioIndex, subtitleIndex));
  serviceSoon();
}

// Each exchange takes a request once; one arriving meanwhile waits for the next step. A seek runs
// after a start-over, so it wins when both wait.
void Player::serviceChoices() {
  if (pendingStartOver_.exchange(0) != 0) {
    resumedFromMs_.store(0);
    if (remembersMedia()) positions_->forgetPosition(mediaPathText(), nowSeconds());
    executeSeek(0);
  }
  const int64_t seek = pendingSeekMs_.exchange(-1);
  if (seek >= 0) executeSeek(seek);
  const int64_t tracks = pendingTracks_.exchange(kNoTrackRequest);
  if (tracks != kNoTrackRequest) restartWithTracks(unpackAudio(tracks), unpackSubtitle(tracks));
}

void Player::executeSeek(int64_t positionMs) {
  // Held through the calls so that a stop can't release the handle between them.
  std::lock_guard lock(handleMutex_);
  if (mediaPlayer_ == nullptr || libvlc_media_player_is_seekable(mediaPlayer_) <= 0) return;
  const libvlc_state_t state = libvlc_media_player_get_state(mediaPlayer_);
  if (state != libvlc_Playing && state != libvlc_Paused) return;
  const int64_t length = libvlc_media_player_get_length(mediaPlayer_);
  int64_t target = std::max<int64_t>(0, positionMs);
  // Stays a second short of the end: with a length of 60000, a request for 75000 goes to 59000. A
  // length of 800 gives -200, which the last clamp turns into 0. An unknown length sets no upper
  // limit.
  if (length > 0) target = std::min<int64_t>(target, length - 1000);
  libvlc_media_player_set_time(mediaPlayer_, std::max<int64_t>(0, target));
}

// The choice takes effect with a new start where the media is now: the
// transcoder draws subtitles only when built to.
void Player::restartWithTracks(int audioIndex, int subtitleIndex) {
  // Stays 0 for media that can't be wound, which then start from the beginning.
  int64_t at = 0;
  {
    std::lock_guard lock(handleMutex_);
    if (mediaPlayer_ == nullptr) return;
    if (libvlc_media_player_is_seekable(mediaPlayer_) > 0)
      at = std::max<int64_t>(0, libvlc_media_player_get_time(mediaPlayer_));
  }
  {
    // Taken after handleMutex_ is released: trackChoice takes the two in the opposite order, so
    // nesting them here could deadlock. It must also be free again before startMedia, as
    // addStartOptions locks it.
    std::lock_guard lock(choiceMutex_);
    const auto fits = [](int index, size_t count) {
      return index >= -1 && index < static_cast<int>(count);
    };
    // Both are checked before either is stored, so a bad index leaves the choice and the playing
    // media alone.
    if (!fits(audioIndex, choice_.audio.size()) || !fits(subtitleIndex, choice_.subtitles.size()))
      return;
    choice_.audioIndex = audioIndex;
    choice_.subtitleIndex = subtitleIndex;
    restartAtMs_ = at;
  }
  if (remembersMedia())
    positions_->rememberTracks(mediaPathText(), audioIndex, subtitleIndex, nowSeconds());
  const bool syncMode = sound_->syncModeOn();
  const int volume = volumePercent_.load();
  const int64_t resumedFrom = resumedFromMs_.load();
  // The old player has to be gone before the store and the ring are emptied, or its callbacks
  // could still add to them.
  stop();
  frames_.resetSource(source_);
  sound_->setAudioEnabled(false);
  sound_->reset();
  sound_->setSyncMode(syncMode);
  // Back in place before the start, because addStartOptions takes the sound's gain from this value
  // on a restart.
  volumePercent_.store(volume);
  resumedFromMs_.store(resumedFrom);
  startMedia(mediaPathText(), mediaIsLocal(), false);
}

void Player::setVolume(int percent) {
  const int volume = std::clamp(percent, 0, kMaxVolumePercent);
  volumePercent_.store(volume);
  sound_->setVolume(static_cast<float>(volume) / kMaxVolumePercent);
  if (remembersMedia()) positions_->rememberVolume(mediaPathText(), volume, nowSeconds());
}

TrackChoice Player::trackChoice() {
  std::lock_guard choice(choiceMutex_);
  // A network media's tracks are known only once it plays.
  if (!mediaIsLocal() && choice_.audio.empty() && choice_.subtitles.empty()) {
    // Always inside choiceMutex_, never the other way round.
    std::lock_guard lock(handleMutex_);
    if (mediaPlayer_ != nullptr &&
        libvlc_media_player_get_state(mediaPlayer_) == libvlc_Playing) {
      // This call hands over a reference of its own, hence the release below.
      libvlc_media_t* media = libvlc_media_player_get_media(mediaPlayer_);
      if (media != nullptr) {
        collectTracks(media, choice_);
        libvlc_media_release(media);
      }
    }
  }
  return choice_;
}

void Player::notePosition() {
  if (!remembersMedia()) return;
  int64_t time = 0, length = 0;
  {
    std::lock_guard lock(handleMutex_);
    if (mediaPlayer_ == nullptr || libvlc_media_player_is_seekable(mediaPlayer_) <= 0) return;
    const libvlc_state_t state = libvlc_media_player_get_state(mediaPlayer_);
    if (state != libvlc_Playing && state != libvlc_Paused) return;
    time = libvlc_media_player_get_time(mediaPlayer_);
    length = libvlc_media_player_get_length(mediaPlayer_);
  }
  // Without a known time and length nothing is judged, and what was remembered stays.
  if (time <= 0 || length <= 0) return;
  if (worthResuming(time, length))
    positions_->rememberPosition(mediaPathText(), time, nowSeconds());
  else
    positions_->forgetPosition(mediaPathText(), nowSeconds());
}

void Player::forgetPositionAtEnd() {
  if (remembersMedia()) positions_->forgetPosition(mediaPathText(), nowSeconds());
}
