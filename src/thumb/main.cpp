// morvextThumb: writes one PNG still of a media file and reports the outcome
// in its exit code (1 written, 0 not).
#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "media/audio_card.h"
#include "media/cover_art.h"
#include "media/vlc_util.h"
#include "thumb/thumb_command_line.h"

namespace {

constexpr libvlc_time_t kSeekMs = 60000;
// Cover art wider than this is made smaller for the tile.
constexpr int kCoverThumbWidth = 480;

void waitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The video output to take the snapshot from: one per video track, so the
// last video track is output (video track count - 1); -1 without video.
int snapshotOutput(libvlc_media_t* media) {
  libvlc_media_track_t** tracks = nullptr;
  unsigned count = libvlc_media_tracks_get(media, &tracks);
  int videoTracks = 0;
  for (unsigned i = 0; i < count; ++i)
    if (tracks[i]->i_type == libvlc_track_video) ++videoTracks;
  if (tracks != nullptr) libvlc_media_tracks_release(tracks, count);
  return videoTracks - 1;
}

// Playing on to a picture: this many times as fast, a still tried every
// so often, for at most about 20 s of the media.
constexpr float kCatchUpRate = 8.0f;
constexpr int kCatchUpWaitMs = 250;
constexpr int kCatchUpAttempts = 10;

// Takes a still of OUTPUT into PATH; true when it is there WAITMS later.
bool snapshotWritten(libvlc_media_player_t* player, int output, const std::string& path,
                     int waitMs) {
  const bool taken =
      libvlc_video_take_snapshot(player, static_cast<unsigned>(output), path.c_str(), 0, 0) == 0;
  ::waitMs(waitMs);
  std::error_code error;
  return taken && std::filesystem::file_size(path, error) > 0 && !error;
}

void silence(libvlc_media_player_t* player) {
  libvlc_track_description_t* descriptions = libvlc_audio_get_track_description(player);
  int track = -1;
  if (descriptions != nullptr && libvlc_audio_get_track_count(player) > 0 &&
      descriptions->psz_name != nullptr && std::strcmp(descriptions->psz_name, "Disable") == 0)
    track = descriptions->i_id;
  libvlc_audio_set_track(player, track);
  if (descriptions != nullptr) libvlc_track_description_list_release(descriptions);
}

// Media without a picture: its embedded cover art, the same reader the
// player shows on the TV.
int writeCoverThumbnail(const ThumbRequest& request) {
  const std::optional<RgbPicture> cover = readCoverArt(request.mediaPath);
  if (!cover) return 0;
  const int width = std::min(cover->width, kCoverThumbWidth);
  const int height = std::max(1, static_cast<int>(static_cast<int64_t>(cover->height) * width / cover->width));
  return writePngFile(fitCoverArt(*cover, width, height), request.thumbPath) ? 1 : 0;
}

int takeThumbnail(const ThumbRequest& request) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(request.mediaPath, error)) return 0;
  // A video output that needs no display, and no sound device.
  const char* args[] = {"--vout=dummy", "--aout=adummy", "--quiet", "--no-video-title-show"};
  libvlc_instance_t* instance = libvlc_new(4, args);
  if (instance == nullptr) return 0;
  libvlc_media_t* media = libvlc_media_new_path(instance, request.mediaPath.c_str());
  if (media == nullptr) {
    libvlc_release(instance);
    return 0;
  }
  parseMediaAndWait(media);
  const int output = snapshotOutput(media);
  if (output < 0) {  // no picture to take: the cover art, if any
    libvlc_media_release(media);
    libvlc_release(instance);
    return writeCoverThumbnail(request);
  }
  libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
  libvlc_media_release(media);
  if (player == nullptr) {
    libvlc_release(instance);
    return 0;
  }
  libvlc_media_player_play(player);

  waitMs(250);
  bool playing = false;
  for (int tries = 0; tries < 100; ++tries) {
    if (libvlc_media_player_get_state(player) == libvlc_Playing) {
      playing = true;
      break;
    }
    waitMs(100);
  }
  if (playing) {
    silence(player);
    libvlc_media_player_set_pause(player, 1);
    libvlc_media_player_set_time(player, kSeekMs);
    waitMs(100);
    // A paused seek past the end leaves the position at 0, so the length
    // decides too.
    const libvlc_time_t length = libvlc_media_player_get_length(player);
    if (libvlc_media_player_get_position(player) >= 0.9f ||
        (length > 0 && kSeekMs >= 0.9 * static_cast<double>(length)))
      libvlc_media_player_set_position(player, 0.25f);
    waitMs(100);
  }
  waitMs(1000);
  // Written beside the target and moved over it only when complete: libVLC
  // can answer success without having written anything, and an earlier
  // thumbnail is kept when this one fails.
  const std::string partial = request.thumbPath + ".part.png";
  std::filesystem::remove(partial, error);
  bool written = snapshotWritten(player, output, partial, 1000);
  if (!written && playing) {
    // The place sought shows no picture until the decoder reaches a key
    // frame, which in an MPEG-TS recording may be seconds later: it plays
    // on, fast and silent, until a still can be taken.
    libvlc_media_player_set_rate(player, kCatchUpRate);
    libvlc_media_player_set_pause(player, 0);
    for (int attempt = 0; attempt < kCatchUpAttempts && !written; ++attempt) {
      if (libvlc_media_player_get_state(player) == libvlc_Ended) break;
      written = snapshotWritten(player, output, partial, kCatchUpWaitMs);
    }
  }
  if (written) {
    std::filesystem::rename(partial, request.thumbPath, error);
    written = !error;
  }
  std::filesystem::remove(partial, error);
  libvlc_media_player_stop(player);
  libvlc_media_player_release(player);
  libvlc_release(instance);
  return written ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<ThumbRequest> request =
      parseThumbArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) return 0;
  return takeThumbnail(*request);
}
