#pragma once
// Small media files made at test time with the ffmpeg program.
#include <string>

// A clip of SECONDS of one colour (an ffmpeg colour name) at WIDTH x HEIGHT
// with a 440 Hz tone. EXTENSION picks the container ("mp4", "ts").
std::string makeColourClip(const std::string& folder, const std::string& name,
                           const std::string& colour, int width, int height, double seconds,
                           const std::string& extension = "mp4");
// SECONDS of what the recording writes: H.264 at 30 pictures a second with
// the encoder's own key-frame spacing (one every 8 s or so) and AC-3 sound,
// in MPEG-TS, as NAME.ts.
std::string makeRecordingLikeClip(const std::string& folder, const std::string& name,
                                  double seconds);
// A clip whose first stream is a tone and second a test picture.
std::string makeAudioFirstClip(const std::string& folder, double seconds);
// A picture coded as interlaced fields (top field first).
std::string makeInterlacedClip(const std::string& folder, double seconds);
// 30 pictures a second coded with two B-frames between references, and a
// tone in AAC: MP4 trims the pictures' reordering delay and the sound's
// encoder priming with edit lists. EXTENSION picks the container.
std::string makeReorderedClip(const std::string& folder, const std::string& extension);
// A tone alone.
std::string makeToneOnly(const std::string& folder, double seconds);
// A still picture of one colour (an ffmpeg colour name) at WIDTH x HEIGHT;
// EXTENSION picks the coding ("png", "jpg").
std::string makeStill(const std::string& folder, const std::string& name,
                      const std::string& colour, int width, int height,
                      const std::string& extension);
// SECONDS of a FREQUENCY tone as NAME (EXTENSION "mp3", "m4a", "ogg"...),
// with the title, artist and album tags (empty: none) and, when COVER names
// a picture file, that picture embedded as its cover art.
struct SongTags {
  std::string title, artist, album;
};
std::string makeSong(const std::string& folder, const std::string& name,
                     const std::string& extension, double seconds, int frequency,
                     const SongTags& tags, const std::string& cover = "");
// A Matroska file with a subtitle track alone: neither sound nor picture.
std::string makeSubtitlesOnly(const std::string& folder);
